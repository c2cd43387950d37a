import { describe_notice } from "../i18n/problem_texts";
import { useApp } from "./app_context";
import { Button } from "./controls";
import { DiagnosticsButton } from "./Diagnostics";

/** The live region is in the document from the start, empty: assistive technology only announces
 *  changes to a region it already knows, so one made together with its first text would stay silent. */
export function Toast() {
  const { model, state, t, upload } = useApp();
  const toast = state.toast;
  return (
    <div class="toast-area">
      <div class="toast-live" role="status">
        {typeof toast === "string" && toast !== "" ? <div class="toast">{toast}</div> : null}
      </div>
      {typeof toast === "string" ? null : (
        <div class="toast">
          <p role="alert">{describe_notice(t, toast)}</p>
          <div class="toast-actions">
            <DiagnosticsButton upload={upload} t={t} />
            <Button onClick={() => model.show_toast("")}>{t("gotit")}</Button>
          </div>
        </div>
      )}
    </div>
  );
}
