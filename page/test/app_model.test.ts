import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BackendClient } from "../src/backend/client";
import { SafeStorage } from "../src/backend/storage";
import type { BootInfo, ToolStatus, UpdateState } from "../src/backend/types";
import { AppModel } from "../src/state/app_model";
import { default_update_state } from "../src/state/app_state";
import { FakeBridge, flush, memory_storage } from "./fake_bridge";

const boot: BootInfo = {
  key: null,
  keychainError: false,
  os: "win",
  version: "1.1.0",
  origin: "https://www.calvedo-api.io",
  brand: "calvedo",
  brandName: "Calvedo",
};
const keyed: BootInfo = { ...boot, key: "cv-abc…wxyz" };
const current: UpdateState = { available: false, version: "1.1.0", required: false, checked: true };
const required: UpdateState = { available: true, version: "1.3.0", required: true, checked: true };

function tool(id: string, extra: Partial<ToolStatus> = {}): ToolStatus {
  return { id, kind: "write", installed: true, connected: false, outdated: false, model: null, flag: null, detail: null, line: 0, files: [], ...extra } as ToolStatus;
}

function setup(stored: Record<string, string> = {}, preferred: string[] = ["en-US"]) {
  const bridge = new FakeBridge();
  const memory = memory_storage(stored);
  const storage = new SafeStorage(() => memory);
  const model = new AppModel({ client: new BackendClient(bridge), storage, preferred_languages: preferred });
  return { bridge, storage, model };
}

/** A model that has started with a stored key and whose start requests have all been answered. */
async function started_with_key() {
  const s = setup();
  s.bridge.answer("boot", keyed).answer("check_update", current).answer("tools", [tool("cc")]);
  s.bridge.answer("models", { cc: { models: ["claude-a"], default: "claude-a" } }).answer("balance", { amount: 5, currency: "USD" });
  s.model.start_ui();
  await flush();
  return s;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_800_000_000_000);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("start-up", () => {
  it("sends boot, the opening event and the update check at once, and only once", () => {
    const { bridge, model } = setup();
    model.start_ui();
    model.start_ui();
    expect(bridge.names()).toEqual(["boot", "track", "check_update"]);
    expect(bridge.calls[1]!.args).toMatchObject({ name: "desktop_app_opened", detail: "ok" });
    expect(model.lastUpdateCheck).toBe(Date.now());
  });

  it("without a key: stays on welcome, tools load from boot and from the check, answers in any order", async () => {
    const { bridge, model } = setup();
    model.start_ui();
    bridge.pending("check_update").resolve(current);
    await flush();
    expect(bridge.sent("tools")).toHaveLength(1);
    expect(model.state.bootInfo).toBeNull();
    bridge.pending("boot").resolve(boot);
    await flush();
    expect(bridge.sent("tools")).toHaveLength(2);
    expect(model.state.page).toBe("welcome");
    expect(bridge.sent("models")).toHaveLength(0);
  });

  it("with a key: goes home and loads tools, models and then the balance", async () => {
    const { bridge, model } = await started_with_key();
    expect(model.state.page).toBe("home");
    expect(bridge.names().slice(3)).toEqual(expect.arrayContaining(["tools", "models", "balance"]));
    // The balance is asked only after the models answered.
    expect(bridge.names().indexOf("balance")).toBeGreaterThan(bridge.names().indexOf("models"));
    expect(model.state.currentBalance).toEqual({ amount: 5, currency: "USD" });
    expect(model.state.modelChoices).toEqual({ cc: { models: ["claude-a"], default: "claude-a" } });
  });

  it("a required update loads no tools from the check", async () => {
    const { bridge, model } = setup();
    bridge.answer("check_update", required);
    model.start_ui();
    await flush();
    expect(model.view.required).toBe(true);
    expect(bridge.sent("tools")).toHaveLength(0);
  });

  it("a rejected check stands in the default state and loads nothing from it", async () => {
    const { bridge, model } = setup();
    bridge.refuse("check_update", "Command check_update not found").answer("boot", boot).answer("tools", []);
    model.start_ui();
    await flush();
    expect(model.state.updateState).toEqual(default_update_state);
    expect(model.view.required).toBe(false);
    expect(bridge.sent("tools")).toHaveLength(1);
  });

  it("a rejected boot is kept as the start-up's problem until a retry answers", async () => {
    const { bridge, model } = setup();
    bridge.refuse("boot", "broken").answer("check_update", current).answer("tools", []);
    model.start_ui();
    await flush();
    expect(model.state.bootInfo).toBeNull();
    expect(model.state.bootError).toEqual({ type: "file", error: { kind: "io" }, file: "" });
    expect(model.state.updateState).toEqual(current);

    bridge.hold("boot");
    model.retry_boot();
    expect(model.state.bootError).toBeNull();
    bridge.pending("boot").resolve(keyed);
    await flush();
    expect(model.state).toMatchObject({ bootInfo: keyed, bootError: null, page: "home" });
  });
});

describe("tool list", () => {
  it("drops WorkBuddy, keeps the list on a rejection or a malformed answer, and always resolves", async () => {
    const { bridge, model } = setup();
    bridge.answer("tools", [tool("cc"), tool("wb"), tool("ch", { kind: "import" })]);
    await model.refresh_tools();
    expect(model.state.toolList.map((t) => t.id)).toEqual(["cc", "ch"]);
    bridge.refuse("tools", "nope");
    await expect(model.refresh_tools()).resolves.toBeUndefined();
    bridge.answer("tools", null);
    await expect(model.refresh_tools()).resolves.toBeUndefined();
    expect(model.state.toolList.map((t) => t.id)).toEqual(["cc", "ch"]);
  });
});

describe("refresh_models", () => {
  it("drops an older answer that arrives after a newer request, and sends no balance for it", async () => {
    const { bridge, model } = setup();
    bridge.answer("balance", { amount: 1, currency: "USD" }).answer("tools", []);
    void model.refresh_models();
    const older = bridge.pending("models");
    void model.refresh_models();
    older.resolve({ cc: { models: ["old"], default: "old" } });
    await flush();
    expect(model.state.modelChoices).toBeNull();
    expect(bridge.sent("balance")).toHaveLength(0);

    bridge.pending("models").resolve({ cc: { models: ["new"], default: "new" } });
    await flush();
    expect(model.state.modelChoices?.cc?.models).toEqual(["new"]);
    expect(bridge.sent("balance")).toHaveLength(1);
    expect(bridge.sent("tools")).toHaveLength(1);
  });

  it("a balance answer of a superseded request is dropped too", async () => {
    const { bridge, model } = setup();
    bridge.answer("models", {}).answer("tools", []);
    void model.refresh_models();
    await flush();
    const stale_balance = bridge.pending("balance");
    model.modelsGen++;
    stale_balance.resolve({ amount: 9, currency: "USD" });
    await flush();
    expect(model.state.currentBalance).toBeNull();
  });

  it.each([
    ["an api problem gives its failure", { type: "api", fail: "expired" }, "expired"],
    ["another problem gives busy", { type: "keychain" }, "busy"],
    ["a plain text gives busy", "Command models not found", "busy"],
  ])("%s, and the balance is still asked", async (_, rejection, error) => {
    const { bridge, model } = setup();
    bridge.refuse("models", rejection).refuse("balance", { type: "api", fail: "net" });
    model.update({ currentBalance: { amount: 2, currency: "EUR" } });
    await model.refresh_models();
    expect(model.state.modelsError).toBe(error);
    expect(model.state.currentBalance).toBeNull();
    expect(bridge.sent("tools")).toHaveLength(0);
  });

  it("a good answer clears an earlier failure", async () => {
    const { bridge, model } = setup();
    model.update({ modelsError: "net" });
    bridge.answer("models", {}).answer("balance", { amount: 0, currency: "" }).answer("tools", []);
    await model.refresh_models();
    expect(model.state.modelsError).toBeNull();
  });
});

describe("focus refresh", () => {
  const focus = () => window.dispatchEvent(new Event("focus"));

  it("refreshes at most every 5,000 ms, only with a key and without a required update", async () => {
    const { bridge, model } = await started_with_key();
    const detach = model.attach(window);
    try {
      const loads = () => bridge.sent("models").length;
      const base = loads();
      focus();
      expect(loads()).toBe(base + 1);
      vi.advanceTimersByTime(4_999);
      focus();
      expect(loads()).toBe(base + 1);
      vi.advanceTimersByTime(1);
      focus();
      expect(loads()).toBe(base + 2);

      vi.advanceTimersByTime(5_000);
      model.update({ updateState: required });
      focus();
      expect(loads()).toBe(base + 2);
    } finally {
      detach();
    }
  });

  it("does nothing without a key, and nothing after detaching", async () => {
    const { bridge, model } = setup();
    bridge.answer("boot", boot).answer("check_update", current).answer("tools", []);
    model.start_ui();
    await flush();
    const detach = model.attach(window);
    focus();
    expect(bridge.sent("models")).toHaveLength(0);
    detach();
    model.update({ bootInfo: keyed });
    focus();
    expect(bridge.sent("models")).toHaveLength(0);
  });
});

describe("update poll", () => {
  async function polling() {
    const s = setup();
    s.bridge.answer("boot", boot).answer("tools", []).answer("check_update", current);
    s.model.start_ui();
    await flush();
    s.bridge.hold("check_update");
    const detach = s.model.attach(window);
    return { ...s, detach };
  }
  const six_hours = 21_600_000;

  it("checks every six hours and on focus only once the last check is an hour old", async () => {
    const { bridge, detach } = await polling();
    try {
      vi.advanceTimersByTime(3_599_999);
      window.dispatchEvent(new Event("focus"));
      expect(bridge.sent("check_update")).toHaveLength(1);
      vi.advanceTimersByTime(1);
      window.dispatchEvent(new Event("focus"));
      expect(bridge.sent("check_update")).toHaveLength(2);
      // The focus check counts as the last check.
      window.dispatchEvent(new Event("focus"));
      expect(bridge.sent("check_update")).toHaveLength(2);
      vi.advanceTimersByTime(six_hours - 3_600_000);
      expect(bridge.sent("check_update")).toHaveLength(3);
    } finally {
      detach();
    }
    vi.advanceTimersByTime(six_hours);
    expect(bridge.sent("check_update")).toHaveLength(3);
  });

  it.each([
    ["a manual check runs", { manualCheck: true }],
    ["an install runs", { installState: "starting" as const }],
    ["an update is required", { updateState: required }],
    ["no check has answered", { updateState: null }],
  ])("holds back while %s", async (_, patch) => {
    const { bridge, model, detach } = await polling();
    model.update(patch);
    vi.advanceTimersByTime(six_hours);
    expect(bridge.sent("check_update")).toHaveLength(1);
    detach();
  });

  it("an unchecked answer or a rejection leaves the state; a new version brings the banner back", async () => {
    const { bridge, model, detach } = await polling();
    const offered: UpdateState = { available: true, version: "1.2.0", required: false, checked: true };
    model.update({ updateState: offered, bannerDismissed: true });

    model.poll_update();
    bridge.pending("check_update").resolve({ available: true, version: "1.5.0", required: false, checked: false });
    model.poll_update();
    bridge.pending("check_update").reject("net");
    await flush();
    expect(model.state.updateState).toBe(offered);

    model.poll_update();
    bridge.pending("check_update").resolve({ ...offered });
    await flush();
    expect(model.state.bannerDismissed).toBe(true);

    model.poll_update();
    bridge.pending("check_update").resolve({ ...offered, version: "1.3.0" });
    await flush();
    expect(model.state.updateState?.version).toBe("1.3.0");
    expect(model.state.bannerDismissed).toBe(false);
    detach();
  });
});

describe("toast timer", () => {
  it("empties a text after 2,600 ms, counted from the latest change", () => {
    const { model } = setup();
    model.show_toast("Scan again ✓");
    vi.advanceTimersByTime(2_000);
    model.show_toast("Copied");
    vi.advanceTimersByTime(2_599);
    expect(model.state.toast).toBe("Copied");
    vi.advanceTimersByTime(1);
    expect(model.state.toast).toBe("");
  });

  it("the very same text again is no change and does not restart the timer", () => {
    const { model } = setup();
    model.show_toast("Copied");
    vi.advanceTimersByTime(2_000);
    model.show_toast("Copied");
    vi.advanceTimersByTime(600);
    expect(model.state.toast).toBe("");
  });

  it("a Problem stays until dismissed and cancels a running timer", () => {
    const { model } = setup();
    model.show_toast("Copied");
    model.show_toast({ type: "keychain" });
    vi.advanceTimersByTime(60_000);
    expect(model.state.toast).toEqual({ type: "keychain" });
  });
});

describe("preferences and brand", () => {
  it("starts from what is stored, else the web view's languages", () => {
    expect(setup({ lang: "ko", theme: "dark" }).model.state).toMatchObject({ lang: "ko", theme: "dark" });
    expect(setup({ lang: "??", theme: "purple" }, ["zh-TW"]).model.state).toMatchObject({ lang: "zh-HK", theme: "system" });
  });

  it("the orvelle brand turns the theme dark unless one is stored, without storing it", () => {
    const orvelle = { ...boot, brand: "orvelle", brandName: "Orvelle" };
    const fresh = setup();
    fresh.model.update({ bootInfo: orvelle });
    expect(fresh.model.state.theme).toBe("dark");
    expect(fresh.storage.get("theme")).toBeNull();
    expect(fresh.model.view).toMatchObject({ brandId: "orvelle", brandName: "Orvelle", logoPath: "/logo-orvelle.svg" });
    expect(fresh.model.t("welcome")).toBe("Welcome to Orvelle");

    const picked = setup({ theme: "light" });
    picked.model.update({ bootInfo: orvelle });
    expect(picked.model.state.theme).toBe("light");

    const calvedo = setup();
    calvedo.model.update({ bootInfo: boot });
    expect(calvedo.model.state.theme).toBe("system");
  });

  it("a theme picked by the user is stored", () => {
    const { model, storage } = setup();
    model.pick_theme("dark");
    expect(storage.get("theme")).toBe("dark");
    expect(model.state.theme).toBe("dark");
  });
});

describe("go_to", () => {
  it("to the welcome screen empties the key field and its failure; elsewhere they stay", () => {
    const { model } = setup();
    model.update({ keyInput: "cv-typed", keyError: { type: "api", fail: "bad" } });
    model.go_to("settings");
    expect(model.state).toMatchObject({ keyInput: "cv-typed", keyError: { type: "api", fail: "bad" } });
    model.go_to("welcome");
    expect(model.state).toMatchObject({ keyInput: "", keyError: null });
  });

  it("drops a running test and clears what belonged to the old page", () => {
    const { model } = setup();
    model.update({ dialog: "restore", connectResult: "restart", testState: "run", lastError: { type: "blocked" } });
    const gen = model.testGen;
    model.go_to("settings");
    expect(model.testGen).toBe(gen + 1);
    expect(model.state).toMatchObject({ page: "settings", dialog: null, connectResult: null, testState: null, lastError: null });
  });
});

describe("update actions", () => {
  it("run_install follows the progress, ends failed on a rejection and stops listening", async () => {
    const { bridge, model } = setup();
    const install = model.run_install();
    await flush();
    expect(model.state.installState).toBe("starting");
    expect(bridge.listeners("desktop-update-progress")).toBe(1);
    bridge.emit("desktop-update-progress", { stage: "download", downloaded: 10, total: null });
    expect(model.state.installState).toEqual({ stage: "download", downloaded: 10, total: null });
    expect(model.view.installing).toBe(true);
    void model.run_install(); // ignored while installing
    bridge.pending("install_update").reject("signature");
    await install;
    expect(bridge.sent("install_update")).toHaveLength(1);
    expect(model.state.installState).toBe("failed");
    expect(model.view.installing).toBe(false);
    expect(bridge.listeners("desktop-update-progress")).toBe(0);
  });

  it("run_install that is answered instead of ending the program counts as failed", async () => {
    const { bridge, model } = setup();
    bridge.answer("install_update", null);
    await model.run_install();
    expect(model.state.installState).toBe("failed");
    expect(model.view.installing).toBe(false);
    expect(bridge.listeners("desktop-update-progress")).toBe(0);
  });

  it("run_install goes on without progress when listening fails, and not at all while busy", async () => {
    const { bridge, model } = setup();
    model.update({ busy: true });
    await model.run_install();
    expect(bridge.sent("install_update")).toHaveLength(0);
    model.update({ busy: false, bannerDismissed: true });
    bridge.listen_fails = true;
    const install = model.run_install();
    await flush();
    expect(model.state.bannerDismissed).toBe(false);
    bridge.pending("install_update").reject("net");
    await install;
    expect(model.state.installState).toBe("failed");
  });

  it.each([
    ["up to date", current, { checkFailed: false, toast: "You’re up to date" }],
    ["unchecked", { available: false, version: "", required: false, checked: false }, { checkFailed: true, toast: "" }],
    ["offered", { available: true, version: "1.2.0", required: false, checked: true }, { checkFailed: false, toast: "" }],
  ])("run_update_check: %s", async (_, answer, expected) => {
    const { bridge, model } = setup();
    model.update({ installState: "failed", bannerDismissed: true });
    model.lastUpdateCheck = 42;
    bridge.answer("check_update", answer);
    await model.run_update_check();
    expect(model.state).toMatchObject({ ...expected, manualCheck: false, installState: null, bannerDismissed: false });
    expect(model.lastUpdateCheck).toBe(42);
  });

  it("run_update_check marks a rejection as failed and runs once at a time", async () => {
    const { bridge, model } = setup();
    const first = model.run_update_check();
    void model.run_update_check();
    expect(model.state.manualCheck).toBe(true);
    bridge.pending("check_update").reject("x");
    await first;
    expect(bridge.sent("check_update")).toHaveLength(1);
    expect(model.state).toMatchObject({ checkFailed: true, manualCheck: false });
  });
});
