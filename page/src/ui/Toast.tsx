import { createPortal } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { describe_notice } from "../i18n/problem_texts";
import { useApp } from "./app_context";
import { Button } from "./controls";
import { DiagnosticsButton } from "./Diagnostics";
import { useOpenDialogs } from "./open_dialogs";
import { useStore } from "./use_store";

/** The live region is in the document from the start, empty: assistive technology only announces
 *  changes to a region it already knows, so one made together with its first text would stay silent.
 *  While a dialog is open the area lives in the dialog's layer (see OpenDialogs), from the moment the
 *  dialog opens, for the same reason. */
export function Toast() {
  const { model, state, t, upload } = useApp();
  const layer = useStore(useOpenDialogs());
  const toast = state.toast;
  // Moving into a dialog's layer or out of it draws the area anew; a toast already shown does not come in
  // again then.
  const shown = useRef<typeof toast>("");
  useEffect(() => {
    shown.current = toast;
  }, [toast]);
  const look = toast === shown.current ? "toast" : "toast toast-enter";
  const area = (
    <div class="toast-area">
      <div class="toast-live" role="status">
        {typeof toast === "string" && toast !== "" ? <div class={look}>{toast}</div> : null}
      </div>
      {typeof toast === "string" ? null : (
        <div class={look}>
          <p role="alert">{describe_notice(t, toast)}</p>
          <div class="toast-actions">
            <DiagnosticsButton upload={upload} t={t} />
            <Button onClick={() => model.show_toast("")}>{t("gotit")}</Button>
          </div>
        </div>
      )}
    </div>
  );
  return layer ? createPortal(area, layer) : area;
}
