import type {
  Balance,
  BootInfo,
  ConnectMode,
  DialogKind,
  FailKind,
  InstallState,
  LanguageCode,
  ModelChoices,
  Page,
  PartialFailure,
  Problem,
  TestState,
  ThemeSetting,
  ToolId,
  ToolStatus,
  UpdateState,
} from "../backend/types";

/** A problem shown as a toast. One that came from handing a tool its import link names the tool: a
 *  refusal there means no application took the link, which the general words for a refusal would not say. */
export type ProblemNotice = Problem & { importing?: ToolId };

/** Everything the window draws from. Replaced as a whole on every change, so a view can compare
 *  by identity. */
export interface AppState {
  lang: LanguageCode;
  theme: ThemeSetting;
  bootInfo: BootInfo | null;
  /** Why boot failed, while the page has no boot information to start from. */
  bootError: Problem | null;
  page: Page;
  dialog: DialogKind | null;
  toolList: ToolStatus[];
  modelChoices: ModelChoices | null;
  modelsError: FailKind | null;
  currentBalance: Balance | null;
  updateState: UpdateState | null;
  manualCheck: boolean;
  checkFailed: boolean;
  installState: InstallState;
  bannerDismissed: boolean;
  selectedTool: ToolId;
  chosenModel: string;
  connectResult: ConnectMode | null;
  testState: TestState;
  lastError: Problem | null;
  keptChanges: string[];
  failures: PartialFailure[];
  busy: boolean;
  /** A text (gone after a moment), a Problem (stays until dismissed), or "" for nothing. */
  toast: string | ProblemNotice;
  keyInput: string;
  keyError: Problem | null;
  keyChecking: boolean;
}

export function initial_state(lang: LanguageCode, theme: ThemeSetting): AppState {
  return {
    lang,
    theme,
    bootInfo: null,
    bootError: null,
    page: "welcome",
    dialog: null,
    toolList: [],
    modelChoices: null,
    modelsError: null,
    currentBalance: null,
    updateState: null,
    manualCheck: false,
    checkFailed: false,
    installState: null,
    bannerDismissed: false,
    selectedTool: "cc",
    chosenModel: "",
    connectResult: null,
    testState: null,
    lastError: null,
    keptChanges: [],
    failures: [],
    busy: false,
    toast: "",
    keyInput: "",
    keyError: null,
    keyChecking: false,
  };
}

/** Stands in for the start-up check when it fails: nothing offered, nothing required. */
export const default_update_state: UpdateState = { available: false, version: "", required: false, checked: false };

export function is_theme_setting(value: string | null): value is ThemeSetting {
  return value === "system" || value === "light" || value === "dark";
}
