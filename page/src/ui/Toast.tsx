import { describe_problem } from "../i18n/problem_texts";
import { useApp } from "./app_context";
import { Button } from "./controls";
import { DiagnosticsButton } from "./Diagnostics";

/** Always in the document, so that assistive technology hears a text when it appears. */
export function Toast() {
  const { model, state, t, upload } = useApp();
  const toast = state.toast;
  if (typeof toast === "string") {
    return (
      <div class="toast-area">
        <div class="toast" role="status" hidden={toast === ""}>
          {toast}
        </div>
      </div>
    );
  }
  return (
    <div class="toast-area">
      <div class="toast">
        <p role="alert">{describe_problem(t, toast)}</p>
        <div class="toast-actions">
          <DiagnosticsButton upload={upload} t={t} />
          <Button onClick={() => model.show_toast("")}>{t("gotit")}</Button>
        </div>
      </div>
    </div>
  );
}
