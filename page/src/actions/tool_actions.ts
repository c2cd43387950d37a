import { normalize_problem } from "../backend/problem";
import { is_connectable, tool_name } from "../backend/tools";
import type { ConnectMode, TestState, ToolId, ToolStatus } from "../backend/types";
import type { AppModel } from "../state/app_model";

// What the tool rows, the tool page and the connect and restore dialogs do. Each action turns every
// answer and rejection into page state; none lets a rejection escape.

/** A click on a tool's switch, or on the import or guide button of the tools that have no switch. */
export function toggle_tool(model: AppModel, tool: ToolStatus): void {
  model.update({ selectedTool: tool.id });
  if (tool.kind !== "write") {
    model.update({ dialog: tool.kind });
  } else if (model.view.isOurs(tool)) {
    model.update({ dialog: "restore" });
  } else if (tool.flag === "parse" || tool.flag === "perm" || tool.flag === "race" || tool.flag === "io") {
    // A file that cannot be read or written has to be dealt with first; the tool page says how.
    model.go_to("detail");
  } else {
    open_connect_dialog(model, tool.id);
  }
}

/** A click on a tool's name or chevron. */
export function open_tool(model: AppModel, tool: ToolStatus): void {
  if (tool.kind !== "write") return toggle_tool(model, tool);
  model.update({ selectedTool: tool.id });
  model.go_to("detail");
}

export function open_connect_dialog(model: AppModel, id: ToolId): void {
  if (!is_connectable(id)) return;
  const s = model.state;
  const current = s.toolList.find((t) => t.id === id)?.model ?? "";
  const choice = s.modelChoices?.[id];
  const offered = choice?.models ?? [];
  const chosenModel = current !== "" && offered.includes(current) ? current : (choice?.default ?? "");
  model.update({ selectedTool: id, lastError: null, chosenModel, dialog: "connect" });
}

function on_page_of(model: AppModel, tool: ToolId): boolean {
  return model.state.page === "detail" && model.state.selectedTool === tool;
}

export async function run_connect(model: AppModel, tool: ToolId, chosen: string, mode: ConnectMode): Promise<void> {
  model.testGen++;
  model.update({
    busy: true,
    lastError: null,
    testState: null,
    connectResult: null,
    selectedTool: tool,
    dialog: null,
    page: "detail",
  });
  try {
    await model.client.connect(tool, chosen, mode !== "restart");
    // The result belongs to this tool's page; a user who has moved on sees the tool's new state in
    // the list instead.
    if (on_page_of(model, tool)) model.update({ connectResult: mode });
    model.track("desktop_tool_connected", `${tool}:ok`);
  } catch (rejection) {
    const problem = normalize_problem(rejection);
    // On another page the problem (and its Retry) would seem to be about whatever tool is shown there.
    if (on_page_of(model, tool)) model.update({ lastError: problem });
    else model.show_toast(problem);
    model.track("desktop_tool_connected", `${tool}:${problem.type}`);
  }
  await model.refresh_tools();
  model.update({ busy: false });
}

/** Update models: a connect that keeps the tool's model, which must still be on offer. */
export function update_models(model: AppModel, tool: ToolStatus): void {
  const current = tool.model ?? "";
  const offered = model.view.offeredModelsOf(tool.id);
  // A model the back end no longer offers would be refused every time; the user has to pick one.
  if (current === "" || !offered.includes(current)) open_connect_dialog(model, tool.id);
  else void run_connect(model, tool.id, current, "updated");
}

export async function run_restore(model: AppModel, tool: ToolId): Promise<void> {
  model.testGen++;
  model.update({ busy: true, dialog: null, connectResult: null, testState: null, lastError: null });
  try {
    const kept = await model.client.restore(tool);
    model.track("desktop_tool_restored", `${tool}:ok`);
    if (Array.isArray(kept) && kept.length > 0) model.update({ keptChanges: kept, dialog: "kept" });
    else model.show_toast(model.t("restored", { t: tool_name(tool) }));
  } catch (rejection) {
    const problem = normalize_problem(rejection);
    model.update({ selectedTool: tool, page: "detail", lastError: problem });
    model.track("desktop_tool_restored", `${tool}:${problem.type}`);
  }
  await model.refresh_tools();
  model.update({ busy: false });
}

export async function run_test(model: AppModel, tool: ToolId, chosen: string): Promise<void> {
  const gen = ++model.testGen;
  model.update({ testState: "run" });
  let result: Exclude<TestState, null | "run">;
  try {
    await model.client.test(tool, chosen);
    result = "ok";
  } catch (rejection) {
    const problem = normalize_problem(rejection);
    result = problem.type === "api" ? problem.fail : "busy";
  }
  // A newer test or a move to another page has made this answer meaningless.
  if (gen !== model.testGen) return;
  model.update({ testState: result });
  model.track("desktop_connection_tested", `${tool}:${result}`);
  if (result === "ok") {
    model.client.balance().then(
      (balance) => model.update({ currentBalance: balance }),
      () => {},
    );
  }
}
