import { normalize_problem } from "../backend/problem";
import { tool_name } from "../backend/tools";
import type { ToolId } from "../backend/types";
import type { AppModel } from "../state/app_model";

// Operations over every tool (Restore all, Remove key), the Cherry Studio import and the guide's copy.

export async function run_bulk_restore(model: AppModel, removeKey: boolean): Promise<void> {
  model.update({ busy: true });
  try {
    const result = await (removeKey ? model.client.removeKey() : model.client.restoreAll());
    const kept = Array.isArray(result?.kept) ? result.kept : [];
    const failed = Array.isArray(result?.failed) ? result.failed : [];
    model.track("desktop_tool_restored", failed.length > 0 ? "all:failed" : "all:ok");
    model.update({ keptChanges: kept });
    if (failed.length > 0) {
      // Remove key keeps the key in this case: the back end deletes it only after every tool is back.
      model.update({ failures: failed, dialog: "removeFail" });
    } else {
      model.update({ failures: [] });
      if (removeKey) {
        model.modelsGen++;
        model.update({ modelChoices: null, currentBalance: null, modelsError: null });
        model.update({ bootInfo: await model.client.boot() });
        model.go_to("welcome");
      } else {
        model.update({ dialog: null });
        model.show_toast(`${model.t("all")} ✓`);
      }
      if (kept.length > 0) model.update({ dialog: "kept" });
    }
  } catch (rejection) {
    model.update({ dialog: null });
    model.show_toast(normalize_problem(rejection));
  }
  await model.refresh_tools();
  model.update({ busy: false });
}

export async function run_import(model: AppModel, tool: ToolId): Promise<void> {
  model.update({ dialog: null });
  try {
    await model.client.importTool(tool);
    model.storage.set(`imported-${tool}`, "1");
    model.show_toast(model.t("imported", { t: tool_name(tool) }));
    model.track("desktop_tool_connected", `${tool}:import`);
  } catch (rejection) {
    const problem = normalize_problem(rejection);
    model.show_toast({ ...problem, importing: tool });
    model.track("desktop_tool_connected", `${tool}:${problem.type}`);
  }
}

/** Copies through the web view's clipboard; without access nothing is shown, as nothing happened. */
export async function copy_text(model: AppModel, text: string, clipboard: Clipboard | undefined): Promise<void> {
  try {
    if (!clipboard) return;
    await clipboard.writeText(text);
    model.show_toast(model.t("copied"));
  } catch {
    // no access: the address stays on screen to copy by hand
  }
}
