import type { BackendClient } from "../backend/client";
import { normalize_problem } from "../backend/problem";
import type { SafeStorage } from "../backend/storage";
import type { BootInfo, LanguageCode, Page, ThemeSetting, UpdateProgress } from "../backend/types";
import { track_event, type UsageEventName } from "../backend/usage_events";
import { start_language } from "../i18n/languages";
import { translate_branded, type Translator } from "../i18n/translate";
import { type AppState, default_update_state, initial_state, is_theme_setting } from "./app_state";
import { type Derived, derive } from "./derived";

export const focus_refresh_gap_ms = 5_000;
export const update_poll_interval_ms = 21_600_000;
export const update_focus_gap_ms = 3_600_000;
export const toast_ms = 2_600;

export interface AppModelDeps {
  client: BackendClient;
  storage: SafeStorage;
  /** The web view's preferred languages, most wanted first. */
  preferred_languages?: readonly string[];
  now?: () => number;
}

type Listener = () => void;

/**
 * The page's state and the rules that move it, kept apart from drawing so that the ordering and
 * timing rules can be driven directly. Actions never let a rejection escape: each one turns it into
 * state or drops it.
 */
export class AppModel {
  readonly client: BackendClient;
  readonly storage: SafeStorage;
  private readonly now: () => number;
  private current: AppState;
  private cached: { state: AppState; derived: Derived } | null = null;
  private readonly listeners = new Set<Listener>();
  private toast_timer: ReturnType<typeof setTimeout> | null = null;

  // Generation counters: an answer is applied only while its generation is still the newest, which
  // drops stale answers without cancelling requests the back end may already be carrying out.
  keyGen = 0;
  testGen = 0;
  modelsGen = 0;
  started = false;
  lastUpdateCheck = 0;
  lastFocusRefresh = 0;

  constructor(deps: AppModelDeps) {
    this.client = deps.client;
    this.storage = deps.storage;
    this.now = deps.now ?? (() => Date.now());
    const stored_theme = deps.storage.get("theme");
    this.current = initial_state(
      start_language(deps.storage.get("lang"), deps.preferred_languages),
      is_theme_setting(stored_theme) ? stored_theme : "system",
    );
  }

  get state(): AppState {
    return this.current;
  }

  /** The derived values of the current state; recomputed only when the state changed. */
  get view(): Derived {
    if (this.cached?.state !== this.current) {
      this.cached = { state: this.current, derived: derive(this.current, (key) => this.storage.get(key)) };
    }
    return this.cached.derived;
  }

  /** The text function of the current language and brand. */
  get t(): Translator {
    const v = this.view;
    return translate_branded(this.current.lang, v.brandName, v.brandId);
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  update(patch: Partial<AppState>): void {
    const prev = this.current;
    const next: AppState = { ...prev, ...patch };
    if (patch.bootInfo && patch.bootInfo !== prev.bootInfo && !("theme" in patch)) {
      // The orvelle brand is dark by default, but a stored choice is the user's and always wins.
      if (patch.bootInfo.brand === "orvelle" && this.storage.get("theme") === null) next.theme = "dark";
    }
    if ((Object.keys(next) as (keyof AppState)[]).every((k) => next[k] === prev[k])) return;
    this.current = next;
    if (next.toast !== prev.toast) this.restart_toast_timer();
    for (const listener of [...this.listeners]) listener();
  }

  private restart_toast_timer(): void {
    if (this.toast_timer !== null) clearTimeout(this.toast_timer);
    this.toast_timer = null;
    // A Problem stays until its Got it; only a plain text goes away by itself.
    if (typeof this.current.toast === "string" && this.current.toast !== "") {
      this.toast_timer = setTimeout(() => {
        this.toast_timer = null;
        this.update({ toast: "" });
      }, toast_ms);
    }
  }

  track(name: UsageEventName, detail?: string): void {
    track_event(this.client.bridge, this.storage, name, detail);
  }

  // ---- loading ----

  load_boot(): void {
    this.client.boot().then(
      (info) => this.apply_boot(info),
      (rejection) => {
        // Without boot the page cannot tell which screen is right; rather than wait for ever on the
        // loading text, it says so and offers to ask again.
        if (this.current.bootInfo === null) this.update({ bootError: normalize_problem(rejection) });
      },
    );
  }

  retry_boot(): void {
    this.update({ bootError: null });
    this.load_boot();
  }

  private apply_boot(info: BootInfo): void {
    this.update({ bootInfo: info, bootError: null });
    if (info.key) {
      this.update({ page: "home" });
      this.refresh_all();
    } else {
      void this.refresh_tools();
    }
  }

  /** Always resolves, so that actions can wait for the fresh list whatever happened. */
  refresh_tools(): Promise<void> {
    return this.client
      .tools()
      .then((list) => {
        if (Array.isArray(list)) this.update({ toolList: list.filter((t) => t?.id !== "wb") });
      })
      .catch(() => {
        // The list on screen stays: an old list is more useful than an empty one.
      });
  }

  refresh_models(): Promise<void> {
    const gen = ++this.modelsGen;
    const stale = () => gen !== this.modelsGen;
    return this.client.models().then(
      (choices) => {
        if (stale()) return;
        this.update({ modelChoices: choices, modelsError: null });
        void this.refresh_tools();
        return this.load_balance(gen);
      },
      (rejection) => {
        if (stale()) return;
        const problem = normalize_problem(rejection);
        this.update({ modelsError: problem.type === "api" ? problem.fail : "busy" });
        return this.load_balance(gen);
      },
    );
  }

  private load_balance(gen: number): Promise<void> {
    return this.client.balance().then(
      (balance) => {
        if (gen === this.modelsGen) this.update({ currentBalance: balance });
      },
      () => {
        if (gen === this.modelsGen) this.update({ currentBalance: null });
      },
    );
  }

  refresh_all(): void {
    void this.refresh_tools();
    void this.refresh_models();
  }

  go_to(page: Page): void {
    this.testGen++;
    const patch: Partial<AppState> = { page, dialog: null, connectResult: null, testState: null, lastError: null };
    // The welcome screen is where a key is typed afresh: an old text or failure there would mislead.
    if (page === "welcome") Object.assign(patch, { keyInput: "", keyError: null });
    this.update(patch);
  }

  // ---- start-up and background work ----

  /** Runs once per page load; a second call (a view mounted twice) does nothing. */
  start_ui(): void {
    if (this.started) return;
    this.started = true;
    this.load_boot();
    this.track("desktop_app_opened");
    this.lastUpdateCheck = this.now();
    this.client.checkUpdate().then(
      (state) => {
        this.update({ updateState: state });
        if (!state.required) void this.refresh_tools();
      },
      () => this.update({ updateState: default_update_state }),
    );
  }

  /** Registers the focus refresh and the update poll on the window; returns their removal. */
  attach(target: EventTarget): () => void {
    const on_focus = () => {
      this.refresh_on_focus();
      if (this.now() - this.lastUpdateCheck >= update_focus_gap_ms) this.poll_update();
    };
    target.addEventListener("focus", on_focus);
    const timer = setInterval(() => this.poll_update(), update_poll_interval_ms);
    return () => {
      target.removeEventListener("focus", on_focus);
      clearInterval(timer);
    };
  }

  refresh_on_focus(): void {
    const v = this.view;
    if (!v.hasKey || v.required) return;
    const now = this.now();
    if (now - this.lastFocusRefresh < focus_refresh_gap_ms) return;
    this.lastFocusRefresh = now;
    this.refresh_all();
  }

  poll_update(): void {
    const s = this.current;
    if (s.updateState === null || this.view.required || s.manualCheck || this.view.installing) return;
    this.lastUpdateCheck = this.now();
    this.client.checkUpdate().then(
      (answer) => {
        // A failed check says nothing new; the banner keeps what the last good check found.
        if (!answer.checked) return;
        // A newer version than the one dismissed deserves its banner again.
        const newer = answer.available && answer.version !== this.current.updateState?.version;
        this.update(newer ? { bannerDismissed: false, updateState: answer } : { updateState: answer });
      },
      () => {},
    );
  }

  // ---- preferences ----

  set_lang(lang: LanguageCode): void {
    this.update({ lang });
  }

  /** The user's own pick, which is stored and from then on outranks the brand's default. */
  pick_theme(theme: ThemeSetting): void {
    this.storage.set("theme", theme);
    this.update({ theme });
  }

  show_toast(toast: AppState["toast"]): void {
    this.update({ toast });
  }

  // ---- actions shared by several screens ----

  open_page(page: string): void {
    this.client.open(page, this.current.lang).then(
      () => {},
      () => {},
    );
  }

  run_update_check(): Promise<void> {
    if (this.current.manualCheck || this.view.installing) return Promise.resolve();
    this.update({ manualCheck: true, checkFailed: false });
    return this.client
      .checkUpdate()
      .then(
        (answer) => {
          this.update({ updateState: answer, bannerDismissed: false, installState: null });
          if (!answer.checked && !answer.available) this.update({ checkFailed: true });
          if (answer.checked && !answer.available && !answer.required) this.show_toast(this.t("latest"));
        },
        () => this.update({ checkFailed: true }),
      )
      .then(() => this.update({ manualCheck: false }));
  }

  async run_install(): Promise<void> {
    if (this.view.installing || this.current.busy) return;
    this.update({ bannerDismissed: false, installState: "starting" });
    let unlisten: (() => void) | null = null;
    try {
      unlisten = await this.client.bridge.listen("desktop-update-progress", (payload) =>
        this.update({ installState: payload as UpdateProgress }),
      );
    } catch {
      // Without progress the install still runs; the banner just says it is starting.
    }
    try {
      await this.client.installUpdate();
      // Success ends the program for the installer; an answer instead means it did not happen, and
      // leaving the installing state would keep the update buttons disabled until a reload.
      this.update({ installState: "failed" });
    } catch {
      this.update({ installState: "failed" });
    } finally {
      try {
        unlisten?.();
      } catch {
        // the listener is gone either way
      }
    }
  }
}
