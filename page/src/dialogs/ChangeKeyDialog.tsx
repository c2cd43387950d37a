import { cancel_key_check, submit_key } from "../actions/key_actions";
import { useApp } from "../ui/app_context";
import { Button } from "../ui/controls";
import { Dialog } from "../ui/Dialog";
import { KeyForm } from "../ui/KeyForm";

export function ChangeKeyDialog() {
  const { model, state, view, t } = useApp();
  const checking = state.keyChecking;
  // Closing abandons a running check: its answer is dropped, and the stored key stays as it was.
  const cancel = () => cancel_key_check(model);
  return (
    <Dialog
      title={t("chgKey")}
      onClose={cancel}
      actions={
        <>
          <Button onClick={cancel}>{t("cancel")}</Button>
          <Button
            kind="filled"
            disabled={checking || state.keyInput.trim() === ""}
            onClick={() => void submit_key(model)}
          >
            {t(checking ? "verifying" : "chgKey")}
          </Button>
        </>
      }
    >
      <KeyForm
        value={state.keyInput}
        error={state.keyError}
        busy={checking}
        onChange={(text) => model.update({ keyInput: text })}
        onSubmit={() => void submit_key(model)}
      />
      <p>{t("chgB")}</p>
      {view.importedCh ? <p class="callout">{t("importNote")}</p> : null}
    </Dialog>
  );
}
