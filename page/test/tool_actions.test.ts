import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  open_connect_dialog,
  open_tool,
  run_connect,
  run_restore,
  run_test,
  toggle_tool,
  update_models,
} from "../src/actions/tool_actions";
import { BackendClient } from "../src/backend/client";
import { SafeStorage } from "../src/backend/storage";
import type { BootInfo, ModelChoices, ToolStatus } from "../src/backend/types";
import { AppModel } from "../src/state/app_model";
import { FakeBridge, flush, memory_storage } from "./fake_bridge";

const keyed: BootInfo = {
  key: "cv-abc…wxyz",
  keychainError: false,
  os: "win",
  version: "1.1.0",
  origin: "https://www.calvedo-api.io",
  brand: "calvedo",
  brandName: "Calvedo",
};

function tool(id: string, extra: Partial<ToolStatus> = {}): ToolStatus {
  return { id, kind: "write", installed: true, connected: false, outdated: false, model: null, flag: null, detail: null, line: 0, files: [], ...extra } as ToolStatus;
}

const choices: ModelChoices = {
  cc: { models: ["claude-sonnet-4-5", "claude-haiku-4-5"], default: "claude-sonnet-4-5" },
  cx: { models: ["gpt-5"], default: null },
};

/** A model past its start: a key, the given tools and models, nothing pending. */
function ready(tools: ToolStatus[] = [tool("cc")]) {
  const bridge = new FakeBridge();
  const memory = memory_storage();
  const model = new AppModel({ client: new BackendClient(bridge), storage: new SafeStorage(() => memory), preferred_languages: ["en"] });
  model.update({ bootInfo: keyed, page: "home", toolList: tools, modelChoices: choices, currentBalance: { amount: 5, currency: "USD" } });
  bridge.answer("tools", tools).answer("balance", { amount: 4, currency: "USD" });
  return { bridge, model };
}

const tracked = (bridge: FakeBridge) => bridge.sent("track").map((c) => `${c.args.name} ${c.args.detail}`);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("toggle_tool and open_tool", () => {
  it.each([
    ["connected and ours: restore", tool("cc", { connected: true, model: "claude-haiku-4-5" }), { dialog: "restore", page: "home" }],
    ["drifted: connect again, not restore", tool("cc", { connected: true, flag: "drift" }), { dialog: "connect", page: "home" }],
    ["not connected: connect", tool("cc"), { dialog: "connect", page: "home" }],
    ["another service: connect", tool("cc", { flag: "other", detail: "api.example.com" }), { dialog: "connect", page: "home" }],
    ["unreadable file: its page", tool("cc", { flag: "parse", line: 3 }), { dialog: null, page: "detail" }],
    ["no permission: its page", tool("cc", { flag: "perm" }), { dialog: null, page: "detail" }],
    ["busy file: its page", tool("cc", { flag: "race" }), { dialog: null, page: "detail" }],
    ["io: its page", tool("cc", { flag: "io" }), { dialog: null, page: "detail" }],
    ["Cherry Studio: import", tool("ch", { kind: "import" }), { dialog: "import", page: "home" }],
    ["a guide", tool("ds", { kind: "guide" }), { dialog: "guide", page: "home" }],
  ])("the switch of a tool %s", (_, status, expected) => {
    const { model } = ready([status]);
    toggle_tool(model, status);
    expect(model.state).toMatchObject({ selectedTool: status.id, ...expected });
  });

  it("the name of a write tool opens its page; of the others, their dialog", () => {
    const { model } = ready([tool("cx"), tool("ag", { kind: "guide" })]);
    open_tool(model, tool("cx"));
    expect(model.state).toMatchObject({ page: "detail", selectedTool: "cx", dialog: null });
    open_tool(model, tool("ag", { kind: "guide" }));
    expect(model.state).toMatchObject({ dialog: "guide", selectedTool: "ag" });
  });
});

describe("open_connect_dialog", () => {
  it.each([
    ["the current model when it is still offered", "cc", "claude-haiku-4-5", "claude-haiku-4-5"],
    ["the default when the current one is no longer offered", "cc", "claude-opus-3", "claude-sonnet-4-5"],
    ["the default without a current model", "cc", null, "claude-sonnet-4-5"],
    ["nothing without a default", "cx", "gpt-4o", ""],
  ])("preselects %s", (_, id, current, chosen) => {
    const { model } = ready([tool(id, { connected: true, model: current })]);
    model.update({ lastError: { type: "blocked" } });
    open_connect_dialog(model, id as "cc");
    expect(model.state).toMatchObject({ dialog: "connect", selectedTool: id, chosenModel: chosen, lastError: null });
  });

  it("does nothing for a tool without models", () => {
    const { model } = ready();
    open_connect_dialog(model, "ch");
    expect(model.state.dialog).toBeNull();
  });
});

describe("run_connect", () => {
  it("sends updateModel only for a model change, holds busy until the new list is in, and shows the result", async () => {
    const { bridge, model } = ready();
    bridge.hold("tools");
    const done = run_connect(model, "cc", "claude-haiku-4-5", "restart");
    expect(model.state).toMatchObject({ busy: true, page: "detail", selectedTool: "cc", dialog: null });
    bridge.pending("connect").resolve(null);
    await flush();
    expect(model.state).toMatchObject({ connectResult: "restart", busy: true });
    bridge.pending("tools").resolve([tool("cc", { connected: true, model: "claude-haiku-4-5" })]);
    await done;
    expect(model.state.busy).toBe(false);
    expect(bridge.names().filter((n) => n !== "track")).toEqual(["connect", "tools"]);

    bridge.answer("tools", []).answer("connect", null);
    await run_connect(model, "cc", "claude-sonnet-4-5", "changed");
    const sent = bridge.sent("connect").map((c) => c.args);
    expect(sent).toEqual([
      { tool: "cc", model: "claude-haiku-4-5" },
      { tool: "cc", model: "claude-sonnet-4-5", updateModel: true },
    ]);
    expect(Object.keys(sent[0]!)).not.toContain("updateModel");
    expect(model.state.connectResult).toBe("changed");
    expect(tracked(bridge)).toEqual(["desktop_tool_connected cc:ok", "desktop_tool_connected cc:ok"]);
  });

  it("a failure becomes the tool's problem; a plain-text rejection reads as the generic file failure", async () => {
    const { bridge, model } = ready();
    bridge.refuse("connect", { type: "file", error: { kind: "parse", line: 7 }, file: "%USERPROFILE%\\.claude\\settings.json" });
    await run_connect(model, "cc", "claude-haiku-4-5", "restart");
    expect(model.state.lastError).toMatchObject({ type: "file", error: { kind: "parse", line: 7 } });
    expect(model.state.connectResult).toBeNull();
    bridge.refuse("connect", "invalid args `model` for command `connect`: …");
    await run_connect(model, "cc", "claude-haiku-4-5", "restart");
    expect(model.state.lastError).toEqual({ type: "file", error: { kind: "io" }, file: "" });
    expect(tracked(bridge)).toEqual(["desktop_tool_connected cc:file", "desktop_tool_connected cc:file"]);
  });

  it("an answer that comes after the user left the tool's page is not shown on another tool's page", async () => {
    const { bridge, model } = ready([tool("cc"), tool("cx")]);
    const first = run_connect(model, "cc", "claude-haiku-4-5", "restart");
    model.update({ selectedTool: "cx" });
    model.go_to("detail");
    bridge.pending("connect").reject({ type: "blocked" });
    await first;
    // cx's page must not offer a Retry for cc's failure; the failure is not lost either.
    expect(model.state).toMatchObject({ page: "detail", selectedTool: "cx", lastError: null, toast: { type: "blocked" } });

    const second = run_connect(model, "cx", "gpt-5", "restart");
    model.go_to("home");
    bridge.pending("connect").resolve(null);
    await second;
    expect(model.state).toMatchObject({ page: "home", connectResult: null, toast: { type: "blocked" } });
  });

  it("drops the answer of a test that was running", async () => {
    const { bridge, model } = ready([tool("cc", { connected: true, model: "claude-haiku-4-5" })]);
    const test = run_test(model, "cc", "claude-haiku-4-5");
    bridge.answer("connect", null);
    await run_connect(model, "cc", "claude-sonnet-4-5", "changed");
    bridge.pending("test").resolve(null);
    await test;
    expect(model.state.testState).toBeNull();
    expect(bridge.sent("track").some((c) => c.args.name === "desktop_connection_tested")).toBe(false);
  });
});

describe("update_models", () => {
  it("keeps the tool's model when it is still offered", async () => {
    const { bridge, model } = ready();
    bridge.answer("connect", null);
    update_models(model, tool("cc", { connected: true, outdated: true, model: "claude-haiku-4-5" }));
    await flush();
    expect(bridge.sent("connect").map((c) => c.args)).toEqual([{ tool: "cc", model: "claude-haiku-4-5", updateModel: true }]);
    expect(model.state.connectResult).toBe("updated");
  });

  it.each([
    ["no longer offered", "claude-opus-3"],
    ["unknown", null],
  ])("asks for a model when the tool's one is %s, instead of sending one the back end refuses", (_, current) => {
    const { bridge, model } = ready();
    update_models(model, tool("cc", { connected: true, outdated: true, model: current }));
    expect(bridge.sent("connect")).toHaveLength(0);
    expect(model.state).toMatchObject({ dialog: "connect", chosenModel: "claude-sonnet-4-5" });
  });
});

describe("run_restore", () => {
  it.each([
    ["nothing kept: a toast", [], { dialog: null, toast: "Claude Code settings restored", keptChanges: [] }],
    [
      "kept changes: the list",
      ["%USERPROFILE%\\.claude\\settings.json → env.ANTHROPIC_MODEL"],
      { dialog: "kept", toast: "", keptChanges: ["%USERPROFILE%\\.claude\\settings.json → env.ANTHROPIC_MODEL"] },
    ],
  ])("%s", async (_, kept, expected) => {
    const { bridge, model } = ready([tool("cc", { connected: true })]);
    model.update({ dialog: "restore", connectResult: "restart", testState: "ok" });
    bridge.answer("restore", kept);
    await run_restore(model, "cc");
    expect(model.state).toMatchObject({ ...expected, busy: false, connectResult: null, testState: null, page: "home" });
    expect(tracked(bridge)).toEqual(["desktop_tool_restored cc:ok"]);
  });

  it("a failure opens the tool's page with the problem", async () => {
    const { bridge, model } = ready([tool("cc", { connected: true }), tool("cx", { connected: true })]);
    model.update({ selectedTool: "cx" });
    bridge.refuse("restore", { type: "file", error: { kind: "permission" }, file: "C:\\x" });
    await run_restore(model, "cc");
    expect(model.state).toMatchObject({ page: "detail", selectedTool: "cc", lastError: { type: "file" }, busy: false });
    expect(tracked(bridge)).toEqual(["desktop_tool_restored cc:file"]);
  });
});

describe("run_test", () => {
  it.each([
    ["success", { value: null }, "ok"],
    ["a key failure", { reject: { type: "api", fail: "expired" } }, "expired"],
    ["a balance failure", { reject: { type: "api", fail: "balance" } }, "balance"],
    ["a blocked version reads as busy", { reject: { type: "blocked" } }, "busy"],
    ["a text rejection reads as busy", { reject: "Command test not found" }, "busy"],
  ])("%s", async (_, rule, result) => {
    const { bridge, model } = ready([tool("cc", { connected: true, model: "claude-haiku-4-5" })]);
    if ("value" in rule) bridge.answer("test", rule.value);
    else bridge.refuse("test", rule.reject);
    const running = run_test(model, "cc", "claude-haiku-4-5");
    expect(model.state.testState).toBe("run");
    await running;
    await flush();
    expect(model.state.testState).toBe(result);
    expect(tracked(bridge)).toEqual([`desktop_connection_tested cc:${result}`]);
    // Only a passed test asks for the balance again: it has just cost a little.
    expect(bridge.sent("balance")).toHaveLength(result === "ok" ? 1 : 0);
    expect(model.state.currentBalance?.amount).toBe(result === "ok" ? 4 : 5);
  });

  it("a newer test or leaving the page drops the older answer", async () => {
    const { bridge, model } = ready([tool("cc", { connected: true, model: "m" })]);
    const first = run_test(model, "cc", "m");
    const second = run_test(model, "cc", "m");
    bridge.pending("test").reject({ type: "api", fail: "net" });
    await first;
    expect(model.state.testState).toBe("run");
    model.go_to("home");
    bridge.pending("test").resolve(null);
    await second;
    expect(model.state.testState).toBeNull();
    expect(bridge.sent("track")).toHaveLength(0);
  });
});
