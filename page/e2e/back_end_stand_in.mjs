// A stand-in for the back end that keeps state, for the browser tests' journeys: a stored key, the tool
// list that connect and restore change, the models, the balance. Every command answers from that state
// unless the test queued a one-off answer for it (window.__fake.queue), which is how a journey makes one
// call fail, wait or answer something unusual. It runs inside the page, installed before its script.

export const origin = "https://www.calvedo-api.io";

const file_of = {
  cc: ["%USERPROFILE%\\.claude\\settings.json"],
  cx: ["%USERPROFILE%\\.codex\\config.toml"],
  oc: ["%USERPROFILE%\\.config\\opencode\\opencode.json"],
  cd: ["%LOCALAPPDATA%\\Claude-3p\\claude_desktop_config.json"],
  km: ["%USERPROFILE%\\.kimi-code\\config.toml"],
  gm: ["%USERPROFILE%\\.gemini\\.env", "%USERPROFILE%\\.gemini\\settings.json"],
  wb: ["%USERPROFILE%\\.codebuddy\\models.json"],
};

export function tool(id, extra = {}) {
  const kind = id === "ch" ? "import" : id === "ag" || id === "ds" ? "guide" : "write";
  return { id, kind, installed: true, connected: false, outdated: false, model: null, flag: null, detail: null, line: 0, files: file_of[id] ?? [], ...extra };
}

/** Every tool, all installed and none connected, in the back end's order. */
export function all_tools(overrides = {}) {
  return ["cc", "cx", "oc", "cd", "km", "gm", "wb", "ch", "ag", "ds"].map((id) => tool(id, overrides[id]));
}

export const offered = {
  claude: ["claude-sonnet-4-5", "claude-opus-4-1", "claude-haiku-4-5"],
  gpt: ["gpt-5", "gpt-5-mini"],
  other: ["deepseek-chat", "kimi-k2", "gemini-2.5-pro"],
};

export function default_models() {
  const all = [...offered.claude, ...offered.gpt, ...offered.other];
  return {
    cc: { models: all, default: "claude-sonnet-4-5" },
    cx: { models: [...offered.gpt, ...offered.claude], default: "gpt-5" },
    oc: { models: all, default: "claude-sonnet-4-5" },
    cd: { models: offered.claude, default: "claude-sonnet-4-5" },
    km: { models: all, default: "kimi-k2" },
    gm: { models: ["gemini-2.5-pro"], default: "gemini-2.5-pro" },
    wb: { models: all, default: null },
  };
}

/**
 * options: key (the stored key or null), tools, models, balance, update (the check_update answer),
 * brand and brandName, keychainError, bad_keys (typed text → FailKind that check_key answers),
 * queued (command → rules answered first, for calls made while the page starts).
 */
export function install_back_end(context, options = {}) {
  return context.addInitScript(stand_in, stand_in_settings(options));
}

/** The address that loads the page with the stand-in set up by options, in a page prepared by
 *  prepare_for_stand_ins: one page can then serve many tests, each loading the program afresh. */
export function stand_in_address(page_origin, options = {}) {
  return `${page_origin}/?stand-in=${encodeURIComponent(JSON.stringify(stand_in_settings(options)))}`;
}

export function prepare_for_stand_ins(context) {
  return context.addInitScript(
    `(() => { const s = new URLSearchParams(location.search).get("stand-in"); if (s) (${stand_in})(JSON.parse(s)); })()`,
  );
}

function stand_in_settings(options) {
  return {
    key: null,
    tools: all_tools(),
    models: default_models(),
    balance: { amount: 12.5, currency: "USD" },
    update: { available: false, version: "1.1.0", required: false, checked: true },
    brand: "calvedo",
    brandName: "Calvedo",
    keychainError: false,
    bad_keys: {},
    queued: {},
    origin,
    ...options,
  };
}

// Runs in the page: everything it needs is inside it.
function stand_in(settings) {
  const state = structuredClone(settings);
  const calls = [];
  const queues = new Map(Object.entries(state.queued));
  const held = [];
  const listeners = new Map();
  const writable = ["cc", "cx", "oc", "cd", "km", "gm", "wb"];

  class Rejection {
    constructor(value) {
      this.value = value;
    }
  }
  const refuse = (value) => {
    throw new Rejection(value);
  };
  const normalize = (input) => {
    const cleaned = input.replace(/[\s"'`,\u201c\u201d\u200b\ufeff]/g, "").replace(/^bearer:*/i, "");
    return cleaned.startsWith("cv-") ? cleaned : `cv-${cleaned}`;
  };
  const mask = (key) => (key.length > 15 ? `${key.slice(0, 6)}…${key.slice(-4)}` : "cv-…");
  const find = (id) => state.tools.find((t) => t.id === id);
  const need_key = () => state.key ?? refuse({ type: "noKey" });
  const restore_one = (t) => {
    if (state.fail_restore?.includes(t.id)) return { tool: t.id, problem: { type: "file", error: { kind: "permission" }, file: t.files[0] } };
    Object.assign(t, { connected: false, model: null, outdated: false, flag: t.flag === "drift" ? null : t.flag });
    return null;
  };
  const restore_every = () => {
    const failed = state.tools.filter((t) => t.kind === "write" && t.connected).map(restore_one).filter(Boolean);
    return { kept: state.kept_on_restore_all ?? [], failed };
  };

  const handlers = {
    boot: () => ({
      key: state.key ? mask(state.key) : null,
      keychainError: state.keychainError,
      os: "win",
      version: "1.1.0",
      origin: state.origin,
      brand: state.brand,
      brandName: state.brandName,
    }),
    tools: () => state.tools,
    models: () => (need_key(), state.models),
    balance: () => (need_key(), state.balance),
    check_key: ({ input }) => {
      const fail = state.bad_keys[input];
      if (fail) refuse({ type: "api", fail });
      if (normalize(input).length < 12) refuse({ type: "api", fail: "bad" });
      return null;
    },
    save_key: ({ input }) => {
      state.key = normalize(input);
      return [];
    },
    retry_key: () => (need_key(), []),
    connect: ({ tool, model }) => {
      if (!writable.includes(tool)) refuse({ type: "refused" });
      if (!state.models[tool]?.models.includes(model)) refuse({ type: "refused" });
      need_key();
      Object.assign(find(tool), { connected: true, installed: true, model, outdated: false, flag: null, detail: null });
      return null;
    },
    restore: ({ tool }) => {
      if (!writable.includes(tool)) refuse({ type: "refused" });
      const failure = restore_one(find(tool));
      if (failure) refuse(failure.problem);
      return state.kept_on_restore?.[tool] ?? [];
    },
    restore_all: () => restore_every(),
    remove_key: () => {
      const result = restore_every();
      if (result.failed.length === 0) state.key = null;
      return result;
    },
    test: () => (need_key(), null),
    check_update: () => state.update,
    install_update: () => new Promise(() => {}),
    restart: () => new Promise(() => {}),
    open: () => null,
    import_tool: () => (need_key(), null),
    upload_logs: () => "R-20240101-0001",
    log_ui_error: () => null,
    track: () => null,
    report: () => null,
  };

  // A queued rule: { value }, { reject }, { run: true } (the handler, with its effects, answers), plus
  // optional { hold: true } (waits for release) or { never: true }; { value, run: true } runs the
  // handler for its effects and answers value instead.
  const answer = (command, args, rule) => {
    if (rule?.reject !== undefined) return Promise.reject(rule.reject);
    try {
      const result = !rule || rule.run ? handlers[command]?.(args) : undefined;
      const value = rule && "value" in rule ? rule.value : result;
      return Promise.resolve(value).then((v) => (v === undefined ? null : structuredClone(v)));
    } catch (error) {
      if (error instanceof Rejection) return Promise.reject(error.value);
      throw error;
    }
  };

  window.__fake = {
    calls,
    state,
    queue(command, ...rules) {
      queues.set(command, [...(queues.get(command) ?? []), ...rules]);
    },
    release(command) {
      for (const call of held.filter((h) => h.command === command)) {
        held.splice(held.indexOf(call), 1);
        call.go();
      }
    },
    holding: (command) => held.filter((h) => h.command === command).length,
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    listening: (event) => (listeners.get(event) ?? []).length,
  };

  window.__calvedo = {
    invoke(command, args) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      if (!(command in handlers)) return Promise.reject(`Command ${command} not found`);
      const rule = queues.get(command)?.shift();
      if (rule?.never) return new Promise(() => {});
      if (rule?.hold) return new Promise((resolve, reject) => held.push({ command, go: () => answer(command, args, rule).then(resolve, reject) }));
      return new Promise((resolve) => setTimeout(resolve, rule?.delay ?? 0)).then(() => answer(command, args, rule));
    },
    listen(event, handler) {
      const list = listeners.get(event) ?? [];
      list.push(handler);
      listeners.set(event, list);
      return Promise.resolve(() => {
        const at = list.indexOf(handler);
        if (at >= 0) list.splice(at, 1);
      });
    },
  };
}
