import { describe, expect, it, vi } from "vitest";
import { shell_bridge } from "../src/backend/bridge";
import { BackendClient } from "../src/backend/client";
import { normalize_problem } from "../src/backend/problem";
import { SafeStorage } from "../src/backend/storage";
import { group_models } from "../src/backend/tools";
import { random_uuid, track_event } from "../src/backend/usage_events";
import { report_ui_error, stack_frames } from "../src/backend/ui_errors";
import { FakeBridge, memory_storage } from "./fake_bridge";

const uuid_v4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("BackendClient", () => {
  const cases: [string, (c: BackendClient) => Promise<unknown>, string, Record<string, unknown>][] = [
    ["boot", (c) => c.boot(), "boot", {}],
    ["tools", (c) => c.tools(), "tools", {}],
    ["models", (c) => c.models(), "models", {}],
    ["balance", (c) => c.balance(), "balance", {}],
    ["checkKey keeps blanks", (c) => c.checkKey("  cv-x \n"), "check_key", { input: "  cv-x \n" }],
    ["saveKey", (c) => c.saveKey("cv-1"), "save_key", { input: "cv-1" }],
    ["retryKey", (c) => c.retryKey(), "retry_key", {}],
    ["connect first time", (c) => c.connect("cc", "claude-x"), "connect", { tool: "cc", model: "claude-x" }],
    ["connect with false", (c) => c.connect("cc", "m", false), "connect", { tool: "cc", model: "m" }],
    ["connect model update", (c) => c.connect("cx", "gpt-5", true), "connect", { tool: "cx", model: "gpt-5", updateModel: true }],
    ["restore", (c) => c.restore("oc"), "restore", { tool: "oc" }],
    ["restoreAll", (c) => c.restoreAll(), "restore_all", {}],
    ["removeKey", (c) => c.removeKey(), "remove_key", {}],
    ["test", (c) => c.test("gm", "gemini-2"), "test", { tool: "gm", model: "gemini-2" }],
    ["checkUpdate", (c) => c.checkUpdate(), "check_update", {}],
    ["installUpdate", (c) => c.installUpdate(), "install_update", {}],
    ["restart", (c) => c.restart(), "restart", {}],
    ["open", (c) => c.open("docs-cc", "pt-BR"), "open", { page: "docs-cc", lang: "pt-BR" }],
    ["importTool", (c) => c.importTool("ch"), "import_tool", { tool: "ch" }],
    ["uploadLogs", (c) => c.uploadLogs(), "upload_logs", {}],
    ["logUiError", (c) => c.logUiError("m", "s"), "log_ui_error", { message: "m", stack: "s" }],
  ];
  it.each(cases)("%s", async (_, call, command, args) => {
    const bridge = new FakeBridge().answer(command, "answer");
    await expect(call(new BackendClient(bridge))).resolves.toBe("answer");
    expect(bridge.calls).toHaveLength(1);
    expect(bridge.calls[0]!.command).toBe(command);
    // Exact members and their order, as they travel.
    expect(JSON.stringify(bridge.calls[0]!.args)).toBe(JSON.stringify(args));
  });

  it("hands rejections back untouched", async () => {
    const bridge = new FakeBridge().refuse("upload_logs", "tooMany");
    await expect(new BackendClient(bridge).uploadLogs()).rejects.toBe("tooMany");
  });
});

describe("shell_bridge", () => {
  it("rejects instead of throwing when the shell is absent or throws", async () => {
    await expect(shell_bridge({}).invoke("boot", {})).rejects.toBeDefined();
    const throwing = { invoke: () => { throw new Error("x"); }, listen: () => { throw new Error("y"); } };
    await expect(shell_bridge({ __calvedo: throwing }).invoke("boot", {})).rejects.toThrow("x");
    await expect(shell_bridge({ __calvedo: throwing }).listen("e", () => {})).rejects.toThrow("y");
  });

  it("finds a shell installed after the page loaded", async () => {
    const host: { __calvedo?: FakeBridge } = {};
    const bridge = shell_bridge(host);
    host.__calvedo = new FakeBridge().answer("boot", 1);
    await expect(bridge.invoke("boot", {})).resolves.toBe(1);
  });
});

describe("SafeStorage", () => {
  it("reads none and drops writes when the storage throws or is missing", () => {
    for (const open of [() => memory_storage({ lang: "de" }, true), () => null, () => { throw new Error("no storage"); }]) {
      const storage = new SafeStorage(open);
      expect(storage.get("lang")).toBeNull();
      expect(() => storage.set("lang", "fr")).not.toThrow();
    }
  });

  it("stores and reads text", () => {
    const memory = memory_storage();
    const storage = new SafeStorage(() => memory);
    expect(storage.get("theme")).toBeNull();
    storage.set("theme", "dark");
    expect(storage.get("theme")).toBe("dark");
  });
});

describe("track_event", () => {
  it("makes the anonymous id once and sends it with every event", async () => {
    const bridge = new FakeBridge().answer("track", null);
    const memory = memory_storage();
    const storage = new SafeStorage(() => memory);
    track_event(bridge, storage, "desktop_app_opened");
    track_event(bridge, storage, "desktop_tool_connected", "cc:ok");
    const [first, second] = bridge.sent("track");
    const id = storage.get("anonymous");
    expect(id).toMatch(uuid_v4);
    expect(JSON.stringify(first!.args)).toBe(JSON.stringify({ name: "desktop_app_opened", anonymous: id, detail: "ok" }));
    expect(second!.args).toEqual({ name: "desktop_tool_connected", anonymous: id, detail: "cc:ok" });
  });

  it("uses a fresh id per event when nothing can be stored", () => {
    const bridge = new FakeBridge();
    const storage = new SafeStorage(() => memory_storage({}, true));
    track_event(bridge, storage, "desktop_app_opened");
    track_event(bridge, storage, "desktop_app_opened");
    const [a, b] = bridge.sent("track").map((c) => c.args.anonymous);
    expect(a).toMatch(uuid_v4);
    expect(b).toMatch(uuid_v4);
    expect(a).not.toBe(b);
  });

  it("leaves no unhandled rejection behind, whether the bridge rejects or throws", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      const storage = new SafeStorage(() => memory_storage());
      track_event(new FakeBridge().refuse("track", { type: "refused" }), storage, "desktop_app_opened");
      const throwing = { invoke: () => { throw new Error("sync"); }, listen: () => Promise.reject() };
      expect(() => track_event(throwing, storage, "desktop_app_opened")).not.toThrow();
      await new Promise((r) => setTimeout(r, 10));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });

  it("random_uuid makes version-4 ids without randomUUID", () => {
    const only_bytes = { getRandomValues: (a: Uint8Array<ArrayBuffer>) => crypto.getRandomValues(a) } as unknown as Crypto;
    for (let i = 0; i < 20; i++) expect(random_uuid(only_bytes)).toMatch(uuid_v4);
  });
});

describe("report_ui_error", () => {
  it("keeps only stack frame lines", () => {
    const stack = [
      "Error: the key cv-secret is wrong",
      "    at render (http://x/assets/index.js:3:120)",
      "at http://x/a.js:1:2",
      "draw@http://x/assets/index.js:3:99",
      "anonymous@http://x/a.js:7",
      "a line with user text: 12",
      "at", // no white space after "at"
    ].join("\n");
    expect(stack_frames(stack)).toBe(
      ["    at render (http://x/assets/index.js:3:120)", "at http://x/a.js:1:2", "draw@http://x/assets/index.js:3:99", "anonymous@http://x/a.js:7"].join("\n"),
    );
    expect(stack_frames("Error: nothing but text\nmore text")).toBe("");
    expect(stack_frames(undefined)).toBe("");
  });

  it("sends the report, then the message and frames to the log", async () => {
    const bridge = new FakeBridge().answer("report", null).answer("log_ui_error", null);
    const error = new Error("boom");
    error.stack = "Error: boom\n    at f (http://x/a.js:1:1)";
    report_ui_error(new BackendClient(bridge), "render", error);
    expect(bridge.names()).toEqual(["report", "log_ui_error"]);
    expect(JSON.stringify(bridge.calls[0]!.args)).toBe(JSON.stringify({ event: "error", kind: "ui", code: "render" }));
    expect(bridge.calls[1]!.args).toEqual({ message: "boom", stack: "    at f (http://x/a.js:1:1)" });
  });

  it.each([
    ["a text reason", "rejection", "just text", undefined, "rejection"],
    ["no reason", "rejection", undefined, undefined, "rejection"],
    ["an uncaught error without an object", "uncaught", null, "Script error.", "Script error."],
  ] as const)("%s: message falls back, stack is empty", (_, code, error, fallback, message) => {
    const bridge = new FakeBridge();
    report_ui_error(new BackendClient(bridge), code, error, fallback);
    expect(bridge.sent("log_ui_error")[0]!.args).toEqual({ message, stack: "" });
  });

  it("swallows failures of both commands", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      const bridge = new FakeBridge().refuse("report", "nope").refuse("log_ui_error", "nope");
      report_ui_error(new BackendClient(bridge), "uncaught", new Error("x"));
      await new Promise((r) => setTimeout(r, 10));
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});

describe("normalize_problem", () => {
  const generic = { type: "file", error: { kind: "io" }, file: "" };
  it.each([
    ["a Problem", { type: "api", fail: "net" }, { type: "api", fail: "net" }],
    ["a bare type", { type: "noKey" }, { type: "noKey" }],
    ["the shell's text", "Command connect not found", generic],
    ["null", null, generic],
    ["a number", 7, generic],
    ["an object without type", { kind: "io" }, generic],
  ])("%s", (_, value, expected) => {
    expect(normalize_problem(value)).toEqual(expected);
  });
});

describe("group_models", () => {
  it("groups by the first matching prefix in group order and drops the rest", () => {
    expect(group_models(["gpt-5", "claude-b", "mistral-1", "claude-a", "gemini-x", "kimi-k2", "deepseek-v3"])).toEqual([
      { label: "Claude", models: ["claude-b", "claude-a"] },
      { label: "GPT", models: ["gpt-5"] },
      { label: "DeepSeek", models: ["deepseek-v3"] },
      { label: "Kimi", models: ["kimi-k2"] },
      { label: "Gemini", models: ["gemini-x"] },
    ]);
    expect(group_models(["o3", "claude"])).toEqual([]);
  });

  it("ignores ASCII case like the back end's families, and keeps each id's own spelling", () => {
    expect(group_models(["claude-sonnet-4-5", "Claude-Opus-4-1", "GPT-5", "DeepSeek-V3"])).toEqual([
      { label: "Claude", models: ["claude-sonnet-4-5", "Claude-Opus-4-1"] },
      { label: "GPT", models: ["GPT-5"] },
      { label: "DeepSeek", models: ["DeepSeek-V3"] },
    ]);
    // Only A to Z fold: the Kelvin sign lower-cases to "k" in Unicode, but not in the back end.
    expect(group_models(["\u212Aimi-k2"])).toEqual([]);
  });
});

