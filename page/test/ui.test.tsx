import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BackendClient } from "../src/backend/client";
import { SafeStorage } from "../src/backend/storage";
import type { BootInfo, LanguageCode, UpdateState } from "../src/backend/types";
import { ErrorBoundary } from "../src/ErrorBoundary";
import { translate } from "../src/i18n/translate";
import { mount_app } from "../src/mount_app";
import { dialogs } from "../src/screens/registry";
import { DiagnosticsUpload } from "../src/state/diagnostics_upload";
import { apply_theme } from "../src/theme/theme";
import { Dialog } from "../src/ui/Dialog";
import { LanguageMenu } from "../src/ui/LanguageMenu";
import { format_progress, update_banner_text } from "../src/ui/UpdateBanner";
import en from "../src/texts/en.json";
import { FakeBridge, flush, memory_storage } from "./fake_bridge";

const boot: BootInfo = { key: null, keychainError: false, os: "win", version: "1.1.0", origin: "https://o", brand: "calvedo", brandName: "Calvedo" };
const current: UpdateState = { available: false, version: "1.1.0", required: false, checked: true };

let root: HTMLElement;
beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
});
afterEach(() => {
  act(() => render(null, root));
  root.remove();
  document.documentElement.removeAttribute("lang");
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("data-brand");
});

async function settle() {
  await act(async () => {
    await flush();
  });
}

const text = () => root.textContent ?? "";
const button = (name: string) =>
  [...root.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === name || b.textContent?.trim() === name);

describe("the window", () => {
  function mount(bridge: FakeBridge, stored: Record<string, string> = {}, preferred = ["en-US"]) {
    const memory = memory_storage(stored);
    const storage = new SafeStorage(() => memory);
    let app!: ReturnType<typeof mount_app>;
    act(() => {
      app = mount_app({ root, bridge, storage, preferred_languages: preferred });
    });
    return { ...app, storage };
  }

  it("shows the loading text until boot and the check have both answered", async () => {
    const bridge = new FakeBridge().answer("tools", []);
    const app = mount(bridge);
    try {
      await settle();
      expect(text()).toContain(en.loading);
      act(() => bridge.pending("boot").resolve(boot));
      await settle();
      expect(text()).toContain(en.loading);
      act(() => bridge.pending("check_update").resolve(current));
      await settle();
      expect(text()).not.toContain(en.loading);
      expect(root.querySelector("h1")?.textContent).toBe(en.welcome);
    } finally {
      app.unmount();
    }
  });

  it("in update-required mode draws only the update banner and only the allowed dialogs", async () => {
    const bridge = new FakeBridge()
      .answer("boot", { ...boot, key: "cv-abc…wxyz" })
      .answer("check_update", { available: true, version: "1.9.0", required: true, checked: true })
      .answer("tools", [])
      .answer("models", {})
      .answer("balance", { amount: 1, currency: "USD" });
    const drawn = (kind: string) => () => <p data-dialog={kind} />;
    dialogs.connect = drawn("connect");
    dialogs.all = drawn("all");
    const app = mount(bridge);
    try {
      await settle();
      const banner = root.querySelector(".update-banner")!;
      expect(banner.getAttribute("role")).toBe("status");
      expect(banner.textContent).toContain(en.updRequired);
      expect([...banner.querySelectorAll("button")].map((b) => b.textContent)).toEqual([en.updNow, en.updDownload, en.all, en.diagUploadLogs]);
      // The banner's title is the only heading: no screen is drawn.
      expect([...root.querySelectorAll("h1")].map((h) => h.textContent)).toEqual([en.updRequired]);

      act(() => app.model.update({ dialog: "connect" }));
      expect(root.querySelector("[data-dialog]")).toBeNull();
      act(() => button(en.all)!.click());
      expect(app.model.state.dialog).toBe("all");
      expect(root.querySelector("[data-dialog]")?.getAttribute("data-dialog")).toBe("all");
    } finally {
      delete dialogs.connect;
      delete dialogs.all;
      app.unmount();
    }
  });

  it("keeps the document's language and the stored one in step with the chosen language", async () => {
    const bridge = new FakeBridge().answer("boot", boot).answer("check_update", current).answer("tools", []);
    const app = mount(bridge, {}, ["ja-JP", "en"]);
    try {
      await settle();
      expect(document.documentElement.lang).toBe("ja");
      expect(app.storage.get("lang")).toBe("ja");
      act(() => app.model.set_lang("pt-BR"));
      expect(document.documentElement.lang).toBe("pt-BR");
      expect(app.storage.get("lang")).toBe("pt-BR");
    } finally {
      app.unmount();
    }
  });

  it("puts brand and title on the document when boot answers", async () => {
    const bridge = new FakeBridge().answer("boot", { ...boot, brand: "orvelle", brandName: "Orvelle" }).answer("check_update", current).answer("tools", []);
    const app = mount(bridge);
    try {
      await settle();
      expect(document.documentElement.dataset.brand).toBe("orvelle");
      expect(document.documentElement.dataset.theme).toBe("dark");
      expect(document.title).toBe("Orvelle");
      expect(root.querySelector("h1")?.textContent).toBe("Welcome to Orvelle");
    } finally {
      app.unmount();
    }
  });

  it("reports uncaught errors and unhandled rejections of the window", async () => {
    const bridge = new FakeBridge();
    const app = mount(bridge);
    try {
      window.dispatchEvent(new ErrorEvent("error", { message: "Script error.", error: null }));
      const reason = new Error("late");
      const rejection = new Event("unhandledrejection") as Event & { reason: unknown };
      rejection.reason = reason;
      window.dispatchEvent(rejection);
      expect(bridge.sent("report").map((c) => c.args.code)).toEqual(["uncaught", "rejection"]);
      expect(bridge.sent("log_ui_error").map((c) => c.args.message)).toEqual(["Script error.", "late"]);
    } finally {
      app.unmount();
    }
    window.dispatchEvent(new ErrorEvent("error", { message: "after" }));
    expect(bridge.sent("report")).toHaveLength(2);
  });
});

describe("ErrorBoundary", () => {
  it("replaces everything with the crash screen in the stored language and reports once", async () => {
    const bridge = new FakeBridge().refuse("restart", "gone");
    const memory = memory_storage({ lang: "de" });
    let fail = false;
    function Fragile() {
      if (fail) throw new Error("cannot draw");
      return <p>fine</p>;
    }
    const props = { client: new BackendClient(bridge), storage: new SafeStorage(() => memory), preferred_languages: ["fr"] };
    const tree = () => (
      <ErrorBoundary {...props}>
        <Fragile />
      </ErrorBoundary>
    );
    act(() => render(tree(), root));
    expect(text()).toBe("fine");
    fail = true;
    act(() => render(tree(), root));
    await settle();
    const alert = root.querySelector("[role=alert]")!;
    expect(alert.textContent).toContain(translate("de", "eBusy"));
    expect(bridge.sent("report").map((c) => c.args)).toEqual([{ event: "error", kind: "ui", code: "render" }]);
    expect(bridge.sent("log_ui_error")[0]!.args.message).toBe("cannot draw");

    // Stays failed even when the child could draw again.
    fail = false;
    act(() => render(tree(), root));
    expect(text()).not.toContain("fine");

    act(() => button(translate("de", "restartApp"))!.click());
    await settle();
    expect(bridge.sent("restart")).toHaveLength(1);
  });
});

describe("LanguageMenu", () => {
  function draw(lang: LanguageCode, fullName = false) {
    const picked = vi.fn();
    act(() => render(<LanguageMenu lang={lang} label="Language" onSelect={picked} fullName={fullName} />, root));
    const menu = root.querySelector<HTMLButtonElement>(".lang-button")!;
    const popup = root.querySelector<HTMLElement>("[role=group]")!;
    return { picked, menu, popup };
  }

  it("shows ZH for both Chinese variants and tells them apart in the popup", () => {
    for (const lang of ["zh-HK", "zh-CN"] as const) {
      const { menu, popup } = draw(lang);
      expect(menu.textContent).toBe("ZH");
      expect(menu.getAttribute("aria-label")).toBe("Language: ZH");
      const pressed = popup.querySelector("[aria-pressed=true]")!;
      expect(pressed.textContent).toBe(lang === "zh-HK" ? "繁體中文（香港）" : "简体中文");
      expect(pressed.querySelector("svg")).not.toBeNull();
      expect(popup.querySelectorAll("[aria-pressed=false] svg")).toHaveLength(0);
    }
  });

  it("full-name form shows the native name, and its accessible name holds it", () => {
    const { menu } = draw("ru", true);
    expect(menu.textContent).toBe("Русский");
    expect(menu.getAttribute("aria-label")).toBe("Language: Русский");
  });

  it("closes when the focus moves to something outside it, not when it moves inside", () => {
    const { menu, popup } = draw("en");
    const outside = document.createElement("button");
    document.body.append(outside);
    act(() => menu.click());
    const item = popup.querySelector("button") as HTMLButtonElement;
    act(() => item.focus());
    expect(popup.hidden).toBe(false);
    act(() => outside.focus());
    expect(popup.hidden).toBe(true);
    outside.remove();
  });

  it("opens, picks, closes and gives the focus back", () => {
    const { picked, menu, popup } = draw("en");
    expect(popup.hidden).toBe(true);
    expect(menu.getAttribute("aria-controls")).toBe(popup.id);
    act(() => menu.click());
    expect(menu.getAttribute("aria-expanded")).toBe("true");
    expect(popup.hidden).toBe(false);
    expect(popup.getAttribute("aria-label")).toBe("Language");
    expect([...popup.querySelectorAll("button")].map((b) => b.textContent)).toHaveLength(11);
    act(() => [...popup.querySelectorAll("button")].find((b) => b.textContent === "Deutsch")!.click());
    expect(picked).toHaveBeenCalledWith("de");
    expect(popup.hidden).toBe(true);
    expect(document.activeElement).toBe(menu);
  });

  it("closes on a click outside, a keyboard one included, and on Escape", () => {
    const { menu, popup } = draw("en");
    act(() => menu.click());
    act(() => void document.body.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(popup.hidden).toBe(true);

    // Enter on another button clicks it with no mouse event before.
    const other = document.createElement("button");
    document.body.append(other);
    act(() => menu.click());
    act(() => other.click());
    expect(popup.hidden).toBe(true);
    other.remove();

    act(() => menu.click());
    (popup.querySelector("button") as HTMLButtonElement).focus();
    act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(popup.hidden).toBe(true);
    expect(document.activeElement).toBe(menu);
  });
});

describe("Dialog", () => {
  it("opens modally, routes Escape to onClose and gives the focus back when removed", () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const close = vi.fn();
    act(() => render(<Dialog title="Restore all" onClose={close} actions={<button>ok</button>} />, root));
    const dialog = root.querySelector("dialog")!;
    expect(dialog.open).toBe(true);
    expect(document.getElementById(dialog.getAttribute("aria-labelledby")!)?.textContent).toBe("Restore all");
    const cancel = new Event("cancel", { cancelable: true });
    dialog.dispatchEvent(cancel);
    expect(cancel.defaultPrevented).toBe(true);
    expect(close).toHaveBeenCalledTimes(1);
    expect(dialog.open).toBe(true);
    act(() => render(null, root));
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

describe("DiagnosticsUpload", () => {
  it("uploads only from the confirmation and cannot be closed meanwhile", async () => {
    const bridge = new FakeBridge();
    const upload = new DiagnosticsUpload(new BackendClient(bridge));
    await upload.upload();
    expect(bridge.sent("upload_logs")).toHaveLength(0);
    upload.open();
    const running = upload.upload();
    void upload.upload();
    upload.close();
    upload.open();
    expect(upload.state).toEqual({ kind: "uploading" });
    bridge.pending("upload_logs").resolve("R-1");
    await running;
    expect(bridge.sent("upload_logs")).toHaveLength(1);
    expect(upload.state).toEqual({ kind: "done", receipt: "R-1" });
    upload.close();
    expect(upload.state).toBeNull();
  });

  it.each([
    ["net", "net"],
    ["tooMany", "tooMany"],
    ["tooLarge", "tooLarge"],
    ["server", "server"],
    ["quota", "server"],
    [{ type: "api", fail: "net" }, "server"],
  ])("a rejection %j reads as %s", async (rejection, error) => {
    const bridge = new FakeBridge().refuse("upload_logs", rejection);
    const upload = new DiagnosticsUpload(new BackendClient(bridge));
    upload.open();
    await upload.upload();
    expect(upload.state).toEqual({ kind: "error", error });
  });
});

describe("apply_theme", () => {
  function fake_media(matches: boolean) {
    const listeners = new Set<() => void>();
    const query = {
      matches,
      addEventListener: (_: string, l: () => void) => listeners.add(l),
      removeEventListener: (_: string, l: () => void) => listeners.delete(l),
    };
    return {
      match: () => query as unknown as MediaQueryList,
      flip(to: boolean) {
        query.matches = to;
        for (const l of listeners) l();
      },
      listeners,
    };
  }

  it("system follows the preference live until another choice is made", () => {
    const media = fake_media(false);
    const el = document.createElement("html");
    const stop = apply_theme(el, "system", media.match);
    expect(el.dataset.theme).toBe("light");
    media.flip(true);
    expect(el.dataset.theme).toBe("dark");
    stop();
    expect(media.listeners.size).toBe(0);
    apply_theme(el, "light", media.match);
    media.flip(false);
    media.flip(true);
    expect(el.dataset.theme).toBe("light");
  });

  it("falls back to light without a preference to read", () => {
    const el = document.createElement("html");
    apply_theme(el, "system", undefined);
    expect(el.dataset.theme).toBe("light");
  });
});

describe("update banner texts", () => {
  const t = (key: keyof typeof en, vars?: Record<string, unknown>) => translate("en", key, vars as never);
  const offered: UpdateState = { available: true, version: "1.2.0", required: false, checked: true };
  const base = { updateState: offered, installState: null, checkFailed: false, required: false, lang: "en" as const, blockedMode: false };

  it.each([
    ["a failed install while required", { required: true, installState: "failed" }, en.updRequired, en.updInstallFail, true],
    ["a failed install otherwise", { installState: "failed" }, en.updInstallFail, null, true],
    ["an offer", {}, "Version 1.2.0 is available", en.updB, false],
    ["starting", { installState: "starting" }, "Version 1.2.0 is available", en.updStarting, false],
    ["installing", { installState: { stage: "install" } }, "Version 1.2.0 is available", en.updInstalling, false],
    ["a known total", { installState: { stage: "download", downloaded: 9e6, total: 6e6 } }, "Version 1.2.0 is available", "Downloading update… 100%", false],
    ["an unknown total", { installState: { stage: "download", downloaded: 12_345_678, total: null } }, "Version 1.2.0 is available", "Downloading update… 12.3 MB", false],
    ["an unchecked offer", { updateState: { ...offered, checked: false } }, "Version 1.2.0 is available", en.updFail, false],
    ["a failed check", { updateState: { ...offered, available: false, checked: false }, checkFailed: true }, en.updFail, null, true],
    ["blocked mode", { updateState: current, blockedMode: true }, en.blocked, en.blockedB, false],
  ] as const)("%s", (_, patch, title, body, error) => {
    expect(update_banner_text(t, { ...base, ...(patch as object) })).toEqual({ title, body, error });
  });

  it("formats progress in the language's number locale", () => {
    expect(format_progress("de", 1_500_000, null)).toBe("1,5 MB");
    expect(format_progress("fr", 1, 4)).toMatch(/^25\s%$/);
  });
});
