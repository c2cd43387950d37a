import { run_connect } from "../actions/tool_actions";
import { tool_name } from "../backend/tools";
import type { TextKey } from "../i18n/translate";
import { useApp } from "../ui/app_context";
import { Button } from "../ui/controls";
import { Dialog } from "../ui/Dialog";
import { ModelPicker } from "../ui/ModelPicker";

/** What a user should know before a tool's settings change: where each tool surprises people. */
const tool_notes: Partial<Record<string, TextKey>> = { cx: "codexNote", cd: "cdNote", gm: "gmNote" };

export function ConnectDialog() {
  const { model, state, view, t } = useApp();
  const id = state.selectedTool;
  const note = tool_notes[id];
  const close = () => model.update({ dialog: null });
  return (
    <Dialog
      title={t("connect", { t: tool_name(id) })}
      onClose={close}
      actions={
        <>
          <Button onClick={close}>{t("cancel")}</Button>
          <Button
            kind="filled"
            disabled={state.chosenModel === "" || state.busy}
            onClick={() => void run_connect(model, id, state.chosenModel, "restart")}
          >
            {t("doConnect")}
          </Button>
        </>
      }
    >
      <div class="group">
        <ModelPicker
          label={t("model")}
          models={view.offeredModels}
          value={state.chosenModel}
          onPick={(picked) => model.update({ chosenModel: picked })}
        />
      </div>
      {note ? <p class="callout">{t(note)}</p> : null}
      <p>{t("keyNote")}</p>
      {view.selectedStatus && view.selectedStatus.files.length > 0 ? (
        <div>
          <h3 class="dialog-subheading">{t("files")}</h3>
          {view.selectedStatus.files.map((file) => (
            <p key={file} class="paths copyable">
              {file}
            </p>
          ))}
        </div>
      ) : null}
    </Dialog>
  );
}
