import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { Translator } from "../i18n/translate";
import type { AppModel } from "../state/app_model";
import type { AppState } from "../state/app_state";
import type { Derived } from "../state/derived";
import type { DiagnosticsUpload } from "../state/diagnostics_upload";

/** What every screen and dialog drawn by the window reads: the state of this drawing, its derived
 *  values, the branded text function, the actions (on model) and the window's one diagnostics upload. */
export interface AppContextValue {
  model: AppModel;
  state: AppState;
  view: Derived;
  t: Translator;
  upload: DiagnosticsUpload;
}

export const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error("useApp outside AppView");
  return value;
}
