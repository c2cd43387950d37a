// Values the back end answers with, as the page reads them, and the page's own value types.
// "None" is always null, never undefined, so that a value can be told apart from a forgotten field.

export type ToolId = "cc" | "cx" | "oc" | "cd" | "km" | "gm" | "wb" | "ch" | "ag" | "ds";

export type FailKind = "bad" | "off" | "expired" | "quota" | "denied" | "balance" | "model" | "net" | "busy";

export type FileErrorKind = "permission" | "race" | "io" | "record" | "parse";

export type FileError =
  | { kind: "permission" | "race" | "io"; file?: string }
  | { kind: "record" }
  | { kind: "parse"; file?: string; line?: number };

export type Problem =
  | { type: "api"; fail: FailKind }
  | { type: "file"; error: FileError; file: string }
  | { type: "keychain" }
  | { type: "noKey" }
  | { type: "refused" }
  | { type: "blocked" };

export type ToolKind = "write" | "import" | "guide";

export type ToolFlag = "mdm" | "blocked" | "parse" | "perm" | "race" | "io" | "record" | "drift" | "other";

export interface ToolStatus {
  id: ToolId;
  kind: ToolKind;
  installed: boolean;
  connected: boolean;
  outdated: boolean;
  model: string | null;
  flag: ToolFlag | null;
  detail: string | null;
  line: number;
  files: string[];
}

export interface BootInfo {
  key: string | null;
  keychainError: boolean;
  os: string;
  version: string;
  origin: string;
  brand: string;
  brandName: string;
}

export interface ModelChoice {
  models: string[];
  default: string | null;
}

/** The models answer: one entry per writable tool id; its member order means nothing. */
export type ModelChoices = Partial<Record<ToolId, ModelChoice>>;

export interface Balance {
  amount: number;
  currency: string;
}

export interface PartialFailure {
  tool: ToolId;
  problem: Problem;
}

export interface RestoreAllResult {
  kept: string[];
  failed: PartialFailure[];
}

export interface UpdateState {
  available: boolean;
  version: string;
  required: boolean;
  checked: boolean;
}

export type UpdateProgress =
  | { stage: "download"; downloaded: number; total: number | null }
  | { stage: "install" };

export type UploadError = "net" | "tooMany" | "tooLarge" | "server";

export type UpdateFailure = "check" | "net" | "download" | "signature" | "install";

// ---- the page's own types ----

export type Page = "welcome" | "home" | "detail" | "settings";

export type DialogKind =
  | "connect"
  | "restore"
  | "kept"
  | "key"
  | "remove"
  | "all"
  | "import"
  | "guide"
  | "removeFail";

/** null: no test yet (or a superseded one); run: under way; otherwise how the last one ended. */
export type TestState = null | "run" | "ok" | FailKind;

/** null: no install; otherwise the install as the page last saw it. */
export type InstallState = null | "starting" | "failed" | UpdateProgress;

export type ConnectMode = "restart" | "changed" | "updated";

export type UploadDialogState =
  | null
  | { kind: "confirm" }
  | { kind: "uploading" }
  | { kind: "done"; receipt: string }
  | { kind: "error"; error: UploadError };

export type ThemeSetting = "system" | "light" | "dark";

export const language_codes = [
  "en",
  "hi",
  "es",
  "pt-BR",
  "ja",
  "fr",
  "ru",
  "de",
  "ko",
  "zh-HK",
  "zh-CN",
] as const;

export type LanguageCode = (typeof language_codes)[number];
