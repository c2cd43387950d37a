import type { UploadError } from "../backend/types";
import type { TextKey, Translator } from "../i18n/translate";
import { useEffect, useRef } from "preact/hooks";
import type { DiagnosticsUpload } from "../state/diagnostics_upload";
import { Button } from "./controls";
import { Dialog } from "./Dialog";
import { useStore } from "./use_store";

export const upload_error_texts: Record<UploadError, TextKey> = {
  tooLarge: "diagTooLarge",
  tooMany: "diagTooMany",
  net: "diagNet",
  server: "diagServer",
};

export function DiagnosticsButton({ upload, t }: { upload: DiagnosticsUpload; t: Translator }) {
  const state = useStore(upload);
  const uploading = state?.kind === "uploading";
  return (
    <Button kind="outlined" disabled={uploading} onClick={() => upload.open()}>
      {t(uploading ? "diagUploading" : "diagUploadLogs")}
    </Button>
  );
}

export function DiagnosticsDialog({ upload, t }: { upload: DiagnosticsUpload; t: Translator }) {
  const state = useStore(upload);
  const body = useRef<HTMLDivElement>(null);
  const gotit = useRef<HTMLButtonElement>(null);
  const kind = state?.kind ?? null;
  // The button that started the upload is disabled under the focus, and then replaced by the result:
  // the focus is kept inside the dialog at each step instead of falling back to the window behind.
  useEffect(() => {
    if (kind === "uploading") body.current?.focus();
    if (kind === "done" || kind === "error") gotit.current?.focus();
  }, [kind]);
  if (state === null) return null;
  const close = () => upload.close();
  const uploading = state.kind === "uploading";
  const asking = state.kind === "confirm" || uploading;
  return (
    <Dialog
      title={t("diagUploadLogs")}
      onClose={close}
      className="diagnostics-dialog"
      actions={
        asking ? (
          <>
            <Button disabled={uploading} onClick={close}>
              {t("cancel")}
            </Button>
            <Button kind="filled" disabled={uploading} onClick={() => void upload.upload()}>
              {t(uploading ? "diagUploading" : "diagUpload")}
            </Button>
          </>
        ) : (
          <Button kind="filled" ref={gotit} onClick={close}>
            {t("gotit")}
          </Button>
        )
      }
    >
      {/* One live region from the start, so the outcome replacing the consent text is announced. */}
      <div ref={body} tabIndex={-1} class="diagnostics-body" aria-live="polite">
        {asking ? <p>{t("diagConsent")}</p> : null}
        {state.kind === "done" ? <p>{t("diagUploaded")}</p> : null}
        {state.kind === "error" ? (
          <p role="alert" class="alert-text">
            {t(upload_error_texts[state.error])}
          </p>
        ) : null}
      </div>
    </Dialog>
  );
}
