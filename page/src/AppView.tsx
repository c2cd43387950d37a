import { useEffect, useLayoutEffect, useMemo } from "preact/hooks";
import { DialogHost } from "./screens/DialogHost";
import { PageView } from "./screens/PageView";
import type { AppModel } from "./state/app_model";
import type { DiagnosticsUpload } from "./state/diagnostics_upload";
import { apply_brand, apply_theme } from "./theme/theme";
import { AppContext, type AppContextValue } from "./ui/app_context";
import { DiagnosticsDialog } from "./ui/Diagnostics";
import { OpenDialogs, OpenDialogsContext } from "./ui/open_dialogs";
import { Toast } from "./ui/Toast";
import { useStore } from "./ui/use_store";

export function AppView({ model, upload }: { model: AppModel; upload: DiagnosticsUpload }) {
  const state = useStore(model);
  const open_dialogs = useMemo(() => new OpenDialogs(), []);

  useEffect(() => model.start_ui(), [model]);
  useEffect(() => model.attach(window), [model]);

  // Layout effects: the document must carry language and theme before the first paint.
  useLayoutEffect(() => {
    document.documentElement.lang = state.lang;
    model.storage.set("lang", state.lang);
  }, [model, state.lang]);
  useLayoutEffect(
    () => apply_theme(document.documentElement, state.theme, window.matchMedia ? (q) => window.matchMedia(q) : undefined),
    [state.theme],
  );
  useLayoutEffect(() => {
    if (state.bootInfo) apply_brand(document, state.bootInfo);
  }, [state.bootInfo]);

  const context = useMemo<AppContextValue>(
    () => ({ model, state, view: model.view, t: model.t, upload }),
    [model, state, upload],
  );
  return (
    <AppContext.Provider value={context}>
      <OpenDialogsContext.Provider value={open_dialogs}>
        <div class="app">
          <PageView />
          <DialogHost />
          <DiagnosticsDialog upload={upload} t={context.t} />
          <Toast />
        </div>
      </OpenDialogsContext.Provider>
    </AppContext.Provider>
  );
}
