import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { copy_text, run_bulk_restore, run_import } from "../src/actions/bulk_actions";
import { cancel_key_check, open_key_dialog, retry_key, submit_key } from "../src/actions/key_actions";
import type { BootInfo, PartialFailure } from "../src/backend/types";
import { type FakeBridge, flush } from "./fake_bridge";
import { boot_without_key, new_model } from "./model_fixture";

const no_key = boot_without_key;
const keyed: BootInfo = { ...no_key, key: "cv-new…abcd" };
const cx_failed: PartialFailure = { tool: "cx", problem: { type: "file", error: { kind: "race", file: "x" }, file: "%USERPROFILE%\\.codex\\config.toml" } };

function setup(boot: BootInfo, page: "welcome" | "home" | "settings") {
  const { bridge, storage, model } = new_model();
  model.update({
    bootInfo: boot,
    page,
    updateState: { available: false, version: "", required: false, checked: true },
    modelChoices: { cc: { models: ["claude-x"], default: null } },
    currentBalance: { amount: 3, currency: "USD" },
    modelsError: "net",
  });
  bridge.answer("tools", []).answer("models", {}).answer("balance", { amount: 1, currency: "USD" });
  return { bridge, model, storage };
}

const tracked = (bridge: FakeBridge) => bridge.sent("track").map((c) => `${c.args.name} ${c.args.detail}`);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("submit_key", () => {
  it("a first key: check, save, event, boot, then home without a toast and everything reloaded", async () => {
    const { bridge, model } = setup(no_key, "welcome");
    model.update({ keyInput: "  Bearer: cv-typed  " });
    bridge.answer("check_key", null).answer("save_key", []).answer("boot", keyed);
    await submit_key(model);
    await flush();
    expect(bridge.names().filter((n) => n !== "track").slice(0, 3)).toEqual(["check_key", "save_key", "boot"]);
    // The text goes exactly as typed: the back end cleans keys.
    expect(bridge.sent("check_key")[0]!.args).toEqual({ input: "  Bearer: cv-typed  " });
    expect(bridge.sent("save_key")[0]!.args).toEqual({ input: "  Bearer: cv-typed  " });
    expect(model.state).toMatchObject({ page: "home", bootInfo: keyed, keyInput: "", keyChecking: false, toast: "", modelsError: null });
    expect(tracked(bridge)).toEqual(["desktop_key_checked ok"]);
    expect(bridge.sent("models")).toHaveLength(1);
    expect(bridge.sent("tools").length).toBeGreaterThan(0);
  });

  it("a key change that moves every tool stays where it was, closes the dialog and says so", async () => {
    const { bridge, model } = setup(keyed, "settings");
    open_key_dialog(model);
    model.update({ keyInput: "cv-other" });
    bridge.answer("check_key", null).answer("save_key", []).answer("boot", keyed);
    await submit_key(model);
    expect(model.state).toMatchObject({ page: "settings", dialog: null, toast: "Change key ✓", failures: [] });
  });

  it("a key change that leaves tools on the old key claims no success and goes home, where the alert names them", async () => {
    const { bridge, model } = setup(keyed, "settings");
    open_key_dialog(model);
    model.update({ keyInput: "cv-other" });
    bridge.answer("check_key", null).answer("save_key", [cx_failed]).answer("boot", keyed);
    await submit_key(model);
    expect(model.state).toMatchObject({ page: "home", dialog: null, toast: "", failures: [cx_failed] });
  });

  it.each([
    ["a refused key", { type: "api", fail: "expired" }, "check_key", "expired"],
    ["an unreadable credential store", { type: "keychain" }, "save_key", "keychain"],
    ["a text from the shell", "Command save_key not found", "save_key", "file"],
  ])("%s stays on the form with the problem and the event", async (_, rejection, command, detail) => {
    const { bridge, model } = setup(no_key, "welcome");
    model.update({ keyInput: "cv-typed" });
    bridge.answer("check_key", null).refuse(command, rejection);
    await submit_key(model);
    expect(model.state.keyError).toEqual(typeof rejection === "string" ? { type: "file", error: { kind: "io" }, file: "" } : rejection);
    expect(model.state).toMatchObject({ page: "welcome", keyChecking: false, keyInput: "cv-typed" });
    expect(tracked(bridge)).toEqual([`desktop_key_checked ${detail}`]);
  });

  it("runs once at a time, and a new submission clears the old failure", async () => {
    const { bridge, model } = setup(no_key, "welcome");
    model.update({ keyError: { type: "api", fail: "bad" } });
    const first = submit_key(model);
    expect(model.state.keyError).toBeNull();
    void submit_key(model);
    expect(bridge.sent("check_key")).toHaveLength(1);
    bridge.pending("check_key").reject({ type: "api", fail: "net" });
    await first;
  });

  it("a cancelled check is dropped: nothing is saved and the dialog stays closed", async () => {
    const { bridge, model } = setup(keyed, "settings");
    open_key_dialog(model);
    model.update({ keyInput: "cv-other" });
    const running = submit_key(model);
    cancel_key_check(model);
    expect(model.state).toMatchObject({ dialog: null, keyChecking: false });
    bridge.pending("check_key").reject({ type: "api", fail: "bad" });
    await running;
    expect(model.state.keyError).toBeNull();
    expect(bridge.sent("save_key")).toHaveLength(0);
    expect(bridge.sent("track")).toHaveLength(0);
  });

  it("a cancel after the check answered does not stop the key from being stored, and the page follows", async () => {
    const { bridge, model } = setup(keyed, "settings");
    open_key_dialog(model);
    model.update({ keyInput: "cv-other" });
    bridge.answer("check_key", null).answer("boot", keyed);
    const running = submit_key(model);
    await flush();
    cancel_key_check(model);
    bridge.pending("save_key").resolve([]);
    await running;
    expect(model.state).toMatchObject({ keyInput: "", bootInfo: keyed, toast: "Change key ✓" });
  });
});

describe("retry_key from the home alert", () => {
  it("replaces the failures with the answer and reloads the tools", async () => {
    const { bridge, model } = setup(keyed, "home");
    model.update({ failures: [cx_failed, { ...cx_failed, tool: "oc" }] });
    bridge.answer("retry_key", [cx_failed]);
    await retry_key(model);
    await flush();
    expect(model.state.failures).toEqual([cx_failed]);
    expect(bridge.sent("tools")).toHaveLength(1);
  });

  it("shows a rejection as a problem toast and keeps the failures", async () => {
    const { bridge, model } = setup(keyed, "home");
    model.update({ failures: [cx_failed] });
    bridge.refuse("retry_key", { type: "blocked" });
    await retry_key(model);
    expect(model.state).toMatchObject({ failures: [cx_failed], toast: { type: "blocked" } });
  });
});

describe("run_bulk_restore", () => {
  it("remove key: back to an empty welcome screen, with the kept list over it", async () => {
    const { bridge, model } = setup(keyed, "settings");
    model.update({ dialog: "remove", keyInput: "leftover", keyError: { type: "api", fail: "bad" } });
    bridge.hold("tools").answer("remove_key", { kept: ["a → b"], failed: [] }).answer("boot", no_key);
    const gen = model.modelsGen;
    const done = run_bulk_restore(model, true);
    expect(model.state.busy).toBe(true);
    await flush();
    expect(model.state).toMatchObject({
      page: "welcome",
      dialog: "kept",
      keptChanges: ["a → b"],
      bootInfo: no_key,
      modelChoices: null,
      currentBalance: null,
      modelsError: null,
      keyInput: "",
      keyError: null,
      busy: true,
    });
    expect(model.modelsGen).toBe(gen + 1);
    bridge.pending("tools").resolve([]);
    await done;
    expect(model.state.busy).toBe(false);
    expect(tracked(bridge)).toEqual(["desktop_tool_restored all:ok"]);
  });

  it("remove key with a tool that failed keeps the key and the page, and lists the failure", async () => {
    const { bridge, model } = setup(keyed, "settings");
    model.update({ dialog: "remove" });
    bridge.answer("remove_key", { kept: [], failed: [cx_failed] });
    await run_bulk_restore(model, true);
    expect(model.state).toMatchObject({ page: "settings", dialog: "removeFail", failures: [cx_failed], bootInfo: keyed });
    expect(bridge.sent("boot")).toHaveLength(0);
    expect(tracked(bridge)).toEqual(["desktop_tool_restored all:failed"]);
  });

  it("restore all: a toast, and the previous failures are gone", async () => {
    const { bridge, model } = setup(keyed, "settings");
    model.update({ dialog: "all", failures: [cx_failed] });
    bridge.answer("restore_all", { kept: [], failed: [] });
    await run_bulk_restore(model, false);
    expect(model.state).toMatchObject({ page: "settings", dialog: null, toast: "Restore all ✓", failures: [] });
  });

  it("a rejection closes the dialog and shows the problem until dismissed", async () => {
    const { bridge, model } = setup(keyed, "settings");
    model.update({ dialog: "remove" });
    bridge.refuse("remove_key", { type: "keychain" });
    await run_bulk_restore(model, true);
    vi.advanceTimersByTime(10_000);
    expect(model.state).toMatchObject({ dialog: null, toast: { type: "keychain" }, busy: false, bootInfo: keyed });
  });
});

describe("run_import", () => {
  it("marks the tool as imported and says where to confirm", async () => {
    const { bridge, model, storage } = setup(keyed, "home");
    model.update({ dialog: "import" });
    bridge.answer("import_tool", null);
    await run_import(model, "ch");
    expect(storage.get("imported-ch")).toBe("1");
    expect(model.view.importedCh).toBe(true);
    expect(model.state).toMatchObject({ dialog: null, toast: "Sent to Cherry Studio. Confirm in its window" });
    expect(tracked(bridge)).toEqual(["desktop_tool_connected ch:import"]);
  });

  it("a failure is a problem toast naming the import, and marks nothing", async () => {
    const { bridge, model, storage } = setup(keyed, "home");
    bridge.refuse("import_tool", { type: "noKey" });
    await run_import(model, "ch");
    expect(storage.get("imported-ch")).toBeNull();
    expect(model.state.toast).toEqual({ type: "noKey", importing: "ch" });
    expect(tracked(bridge)).toEqual(["desktop_tool_connected ch:noKey"]);
  });
});

describe("copy_text", () => {
  it("says Copied only when the clipboard took the text", async () => {
    const { model } = setup(keyed, "home");
    const written: string[] = [];
    await copy_text(model, "https://x/v1", { writeText: async (t: string) => void written.push(t) } as Clipboard);
    expect(written).toEqual(["https://x/v1"]);
    expect(model.state.toast).toBe("Copied");
    model.show_toast("");
    await copy_text(model, "https://x/v1", { writeText: () => Promise.reject(new Error("denied")) } as unknown as Clipboard);
    await copy_text(model, "https://x/v1", undefined);
    expect(model.state.toast).toBe("");
  });
});
