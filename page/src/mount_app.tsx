import { render } from "preact";
import { AppView } from "./AppView";
import { type Bridge, shell_bridge } from "./backend/bridge";
import { BackendClient } from "./backend/client";
import { SafeStorage } from "./backend/storage";
import { report_ui_error } from "./backend/ui_errors";
import { ErrorBoundary } from "./ErrorBoundary";
import { AppModel } from "./state/app_model";
import { DiagnosticsUpload } from "./state/diagnostics_upload";

export interface MountOptions {
  root: Element;
  bridge?: Bridge;
  storage?: SafeStorage;
  preferred_languages?: readonly string[];
}

/** Starts the page: error listeners first, so that a failure of the first drawing is reported too. */
export function mount_app(options: MountOptions): { model: AppModel; unmount: () => void } {
  const client = new BackendClient(options.bridge ?? shell_bridge());
  const storage = options.storage ?? new SafeStorage();
  const preferred_languages = options.preferred_languages ?? navigator.languages ?? [];

  const on_error = (event: ErrorEvent) => report_ui_error(client, "uncaught", event.error, event.message);
  const on_rejection = (event: PromiseRejectionEvent) => report_ui_error(client, "rejection", event.reason);
  window.addEventListener("error", on_error);
  window.addEventListener("unhandledrejection", on_rejection);

  const model = new AppModel({ client, storage, preferred_languages });
  const upload = new DiagnosticsUpload(client);
  render(
    <ErrorBoundary client={client} storage={storage} preferred_languages={preferred_languages}>
      <AppView model={model} upload={upload} />
    </ErrorBoundary>,
    options.root,
  );
  return {
    model,
    unmount() {
      render(null, options.root);
      window.removeEventListener("error", on_error);
      window.removeEventListener("unhandledrejection", on_rejection);
    },
  };
}
