import { copy_text, run_import } from "../actions/bulk_actions";
import { tool_name } from "../backend/tools";
import { useApp } from "../ui/app_context";
import { Button } from "../ui/controls";
import { Dialog } from "../ui/Dialog";

// The tools the program does not write: Cherry Studio imports the key itself, the others get a guide.

export function ImportDialog() {
  const { model, state, t } = useApp();
  const name = tool_name(state.selectedTool);
  const close = () => model.update({ dialog: null });
  return (
    <Dialog
      title={t("importT", { t: name })}
      onClose={close}
      actions={
        <>
          <Button onClick={close}>{t("cancel")}</Button>
          <Button kind="filled" onClick={() => void run_import(model, state.selectedTool)}>
            {t("importBtn")}
          </Button>
        </>
      }
    >
      <p>{t("importB", { t: name })}</p>
    </Dialog>
  );
}

/** The address a guided tool is pointed at: DeepSeek Harness speaks the OpenAI format under /v1. */
export function guide_address(tool: string, origin: string): string {
  return tool === "ds" ? `${origin}/v1` : origin;
}

export function GuideDialog() {
  const { model, state, t } = useApp();
  const id = state.selectedTool;
  const address = guide_address(id, state.bootInfo?.origin ?? "");
  const close = () => model.update({ dialog: null });
  return (
    <Dialog
      title={t("guideT", { t: tool_name(id) })}
      onClose={close}
      actions={
        <>
          <Button onClick={() => model.open_page(`docs-${id}`)}>{t("docs")}</Button>
          <Button kind="filled" onClick={close}>
            {t("gotit")}
          </Button>
        </>
      }
    >
      <p class="copyable">{t(id === "ds" ? "dsGuide" : "agGuide")}</p>
      <div class="address-row">
        <span class="address-label">{t("address")}</span>
        <code class="mono address copyable">{address}</code>
        <Button onClick={() => void copy_text(model, address, navigator.clipboard)}>{t("copy")}</Button>
      </div>
    </Dialog>
  );
}
