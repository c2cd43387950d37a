import type { Bridge } from "./bridge";
import type {
  Balance,
  BootInfo,
  ModelChoices,
  PartialFailure,
  RestoreAllResult,
  ToolId,
  ToolStatus,
  UpdateState,
  LanguageCode,
} from "./types";

// One method per command. Arguments go out exactly as given: the back end checks them, so the page
// never second-guesses a value (a key is sent as typed, blanks included).
export class BackendClient {
  constructor(readonly bridge: Bridge) {}

  private call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.bridge.invoke(command, args) as Promise<T>;
  }

  boot() {
    return this.call<BootInfo>("boot");
  }
  tools() {
    return this.call<ToolStatus[]>("tools");
  }
  models() {
    return this.call<ModelChoices>("models");
  }
  balance() {
    return this.call<Balance>("balance");
  }
  checkKey(input: string) {
    return this.call<null>("check_key", { input });
  }
  saveKey(input: string) {
    return this.call<PartialFailure[]>("save_key", { input });
  }
  retryKey() {
    return this.call<PartialFailure[]>("retry_key");
  }
  connect(tool: ToolId, model: string, updateModel = false) {
    // A plain connect must not carry updateModel at all, not even as false.
    const args: Record<string, unknown> = { tool, model };
    if (updateModel) args.updateModel = true;
    return this.call<null>("connect", args);
  }
  restore(tool: ToolId) {
    return this.call<string[]>("restore", { tool });
  }
  restoreAll() {
    return this.call<RestoreAllResult>("restore_all");
  }
  removeKey() {
    return this.call<RestoreAllResult>("remove_key");
  }
  test(tool: ToolId, model: string) {
    return this.call<null>("test", { tool, model });
  }
  checkUpdate() {
    return this.call<UpdateState>("check_update");
  }
  installUpdate() {
    return this.call<never>("install_update");
  }
  restart() {
    return this.call<never>("restart");
  }
  open(page: string, lang: LanguageCode) {
    return this.call<null>("open", { page, lang });
  }
  importTool(tool: ToolId) {
    return this.call<null>("import_tool", { tool });
  }
  uploadLogs() {
    return this.call<string>("upload_logs");
  }
  logUiError(message: string, stack: string) {
    return this.call<null>("log_ui_error", { message, stack });
  }
}
