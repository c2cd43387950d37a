import { run_bulk_restore } from "../actions/bulk_actions";
import { run_restore } from "../actions/tool_actions";
import { tool_name } from "../backend/tools";
import type { TextKey } from "../i18n/translate";
import { useApp } from "../ui/app_context";
import { Button } from "../ui/controls";
import { Dialog } from "../ui/Dialog";

// The questions asked before settings are put back.

export function RestoreDialog() {
  const { model, state, t } = useApp();
  const close = () => model.update({ dialog: null });
  return (
    <Dialog
      title={t("restoreT", { t: tool_name(state.selectedTool) })}
      onClose={close}
      actions={
        <>
          <Button onClick={close}>{t("cancel")}</Button>
          <Button kind="filled" onClick={() => void run_restore(model, state.selectedTool)}>
            {t("restore")}
          </Button>
        </>
      }
    >
      <p>{t("restoreB")}</p>
    </Dialog>
  );
}

/** Restore all and Remove key: once confirmed they run over every tool, and the dialog stays until
 *  the answer says what happened, so neither Cancel nor Escape may pretend to stop them. */
function BulkRestoreDialog(props: { title: TextKey; body: TextKey; confirm: TextKey; removeKey: boolean }) {
  const { model, state, view, t } = useApp();
  const running = state.busy;
  const close = () => {
    if (!model.state.busy) model.update({ dialog: null });
  };
  return (
    <Dialog
      title={t(props.title)}
      onClose={close}
      actions={
        <>
          <Button disabled={running} onClick={close}>
            {t("cancel")}
          </Button>
          <Button kind="filled" disabled={running} onClick={() => void run_bulk_restore(model, props.removeKey)}>
            {t(props.confirm)}
          </Button>
        </>
      }
    >
      <p>{t(props.body)}</p>
      {view.importedCh ? <p class="callout">{t("importNote")}</p> : null}
    </Dialog>
  );
}

export function RestoreAllDialog() {
  return <BulkRestoreDialog title="allT" body="restoreB" confirm="all" removeKey={false} />;
}

export function RemoveKeyDialog() {
  return <BulkRestoreDialog title="discT" body="discB" confirm="disc" removeKey />;
}
