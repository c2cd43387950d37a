import type { UploadError } from "../backend/types";
import type { TextKey, Translator } from "../i18n/translate";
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
  if (state === null) return null;
  const close = () => upload.close();
  const uploading = state.kind === "uploading";
  if (state.kind === "confirm" || uploading) {
    return (
      <Dialog
        title={t("diagUploadLogs")}
        onClose={close}
        className="diagnostics-dialog"
        actions={
          <>
            <Button disabled={uploading} onClick={close}>
              {t("cancel")}
            </Button>
            <Button kind="filled" disabled={uploading} onClick={() => void upload.upload()}>
              {t(uploading ? "diagUploading" : "diagUpload")}
            </Button>
          </>
        }
      >
        <p>{t("diagConsent")}</p>
      </Dialog>
    );
  }
  return (
    <Dialog
      title={t("diagUploadLogs")}
      onClose={close}
      className="diagnostics-dialog"
      actions={
        <Button kind="filled" onClick={close}>
          {t("gotit")}
        </Button>
      }
    >
      {state.kind === "done" ? (
        <p>{t("diagUploaded")}</p>
      ) : (
        <p role="alert" class="alert-text">
          {t(upload_error_texts[state.error])}
        </p>
      )}
    </Dialog>
  );
}
