// Shared pieces of the browser tests: the built page served over HTTP on 127.0.0.1 with the
// production content security policy, Debian's Chromium with a fresh profile, and a scripted stand-in
// for the desktop shell's bridge.
import { mkdtemp, readFile, rm, mkdir, access } from "node:fs/promises";
import { createRequire } from "node:module";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const page_dir = join(dirname(fileURLToPath(import.meta.url)), "..");
export const dist_dir = join(page_dir, "dist");
export const results_dir = join(page_dir, "test-results");

export const content_security_policy =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src ipc: http://ipc.localhost";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

/** Serves dist/ the way the shell does: by absolute path, the HTML with the policy as a header. */
export async function serve_dist() {
  await access(join(dist_dir, "index.html")).catch(() => {
    throw new Error("page/dist is missing: build the page first (cmake --build build, or npm run build)");
  });
  const server = createServer(async (req, res) => {
    const path = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
    const file = normalize(join(dist_dir, path === "/" ? "index.html" : path));
    if (!file.startsWith(dist_dir)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      const headers = { "content-type": types[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" };
      if (extname(file) === ".html") headers["content-security-policy"] = content_security_policy;
      res.writeHead(200, headers).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

export const chromium_flags = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** One browser for a whole test file; each test takes a fresh context of it (its own storage). */
export function launch_browser() {
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", headless: true, args: chromium_flags });
}

/** A fresh context of a shared browser, as the window would show the page: 900 × 640. */
export async function new_context(browser, options = {}) {
  return browser.newContext({
    viewport: { width: 900, height: 640 },
    deviceScaleFactor: 1,
    locale: options.locale ?? "en-US",
    colorScheme: options.colorScheme ?? "light",
    reducedMotion: "reduce",
  });
}

/** A browser with a profile of its own, so stored choices never leak from one test into another. */
export async function open_browser(options = {}) {
  const profile = await mkdtemp(join(tmpdir(), "calvedo-page-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: chromium_flags,
    viewport: { width: 900, height: 640 },
    deviceScaleFactor: 1,
    locale: options.locale ?? "en-US",
    colorScheme: options.colorScheme ?? "light",
  });
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Installs the scripted bridge before the page's own script runs. Each command answers after its
 * delay with its value, or rejects with its rejection; "hold" keeps it waiting until the test
 * releases it, "never" leaves the promise open for good. A "poison"
 * member names a field of the answer whose reading throws, to make the page fail while drawing.
 */
export function install_fake_bridge(context, answers) {
  return context.addInitScript(fake_bridge, answers);
}

/** The address that loads the page with the scripted bridge answering answers, in a page prepared by
 *  prepare_for_fake_bridges (see shared_page). */
export function fake_bridge_address(origin, answers) {
  return `${origin}/?fake-bridge=${encodeURIComponent(JSON.stringify(answers))}`;
}

export function prepare_for_fake_bridges(context) {
  return context.addInitScript(
    `(() => { const a = new URLSearchParams(location.search).get("fake-bridge"); if (a) (${fake_bridge})(JSON.parse(a)); })()`,
  );
}

// Runs in the page: everything it needs is inside it.
function fake_bridge(answers) {
  const calls = [];
  const listeners = new Map();
  const held = [];
  window.__fake = {
    calls,
    /** Lets the held answers of a command go, as a slow back end finally would. */
    release(command) {
      for (const call of held.filter((h) => h.command === command)) {
        held.splice(held.indexOf(call), 1);
        call.settle();
      }
    },
    emit(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    listening: (event) => (listeners.get(event) ?? []).length,
  };
  window.__calvedo = {
    invoke(command, args) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      const rule = answers[command] ?? { value: null };
      return new Promise((resolve, reject) => {
        if (rule.never) return;
        const settle = () => {
          if ("reject" in rule) return reject(rule.reject);
          let value = rule.value === undefined ? null : structuredClone(rule.value);
          if (rule.poison && value && typeof value === "object") {
            Object.defineProperty(value, rule.poison, {
              enumerable: true,
              get() {
                throw new Error("poisoned answer");
              },
            });
          }
          resolve(value);
        };
        if (rule.hold) held.push({ command, settle });
        else setTimeout(settle, rule.delay ?? 0);
      });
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

/** Collects every policy violation the page reports, through both the DOM event and the console. */
export function watch_policy(page) {
  const violations = [];
  page.on("console", (message) => {
    if (/Content[ -]Security[ -]Policy/i.test(message.text())) violations.push(message.text());
  });
  page.on("pageerror", () => {});
  return {
    violations,
    async install() {
      await page.addInitScript(() => {
        document.addEventListener("securitypolicyviolation", (e) =>
          console.error(`Content Security Policy violation: ${e.violatedDirective} ${e.blockedURI}`),
        );
      });
    },
  };
}

export async function screenshot(page, name) {
  await mkdir(results_dir, { recursive: true });
  await page.screenshot({ path: join(results_dir, `${name}.png`) });
}

export async function calls(page, command) {
  const all = await page.evaluate(() => window.__fake.calls);
  return command ? all.filter((c) => c.command === command) : all;
}

export async function dictionary(code) {
  const en = JSON.parse(await readFile(join(page_dir, "src/texts/en.json"), "utf8"));
  try {
    return { ...en, ...JSON.parse(await readFile(join(page_dir, `src/texts/${code}.json`), "utf8")) };
  } catch {
    return en;
  }
}

export const boot_without_key = {
  key: null,
  keychainError: false,
  os: "win",
  version: "1.1.0",
  origin: "https://www.calvedo-api.io",
  brand: "calvedo",
  brandName: "Calvedo",
};

export const no_update = { available: false, version: "1.1.0", required: false, checked: true };

const axe_source = await readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

/** The serious and critical findings of axe-core on what the page shows now. */
export async function accessibility_problems(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axe_source);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
}

/** Waits until the stand-in has received the command count times. */
export function wait_for_calls(page, command, count = 1) {
  return page.waitForFunction(
    ([command, count]) => window.__fake.calls.filter((c) => c.command === command).length >= count,
    [command, count],
  );
}

/**
 * A page of the program in a fresh context of the shared browser: install(context) puts the stand-in
 * in place first. close() fails the test on any policy violation or uncaught page error.
 */
export async function open_app(browser, origin, install, options = {}) {
  const context = await new_context(browser, options);
  await install(context);
  if (options.clipboard) await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
  const page = await context.newPage();
  const policy = watch_policy(page);
  await policy.install();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${origin}/`);
  return {
    page,
    context,
    async close() {
      await context.close();
      if (policy.violations.length > 0) throw new Error(`content security policy violations: ${policy.violations.join("; ")}`);
      if (errors.length > 0) throw new Error(`errors in the page: ${errors.join("; ")}`);
    },
  };
}

/**
 * One page for a whole test file: a new page costs a renderer process, which is most of a short test's
 * time. Each test loads the program afresh in it (a full navigation: nothing of the page's state
 * survives) after its storage is emptied; prepare(context) lets the address choose the stand-in.
 */
export async function shared_page(browser, origin, prepare) {
  const context = await new_context(browser);
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
  await prepare(context);
  const page = await context.newPage();
  const policy = watch_policy(page);
  await policy.install();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  return {
    page,
    /** Loads the address in the look asked for, from empty storage. */
    async load(address, look = {}) {
      policy.violations.length = 0;
      errors.length = 0;
      if (page.url().startsWith(origin)) await page.evaluate(() => localStorage.clear());
      await page.emulateMedia({ colorScheme: look.colorScheme ?? "light" });
      await page.setViewportSize({ width: 900, height: 640 });
      this.response = await page.goto(address);
      return page;
    },
    /** Fails the test on a policy violation, or an uncaught error in the page unless the test made
     *  them on purpose, since load. */
    check({ errors_expected = false } = {}) {
      if (policy.violations.length > 0) throw new Error(`content security policy violations: ${policy.violations.join("; ")}`);
      if (errors.length > 0 && !errors_expected) throw new Error(`errors in the page: ${errors.join("; ")}`);
    },
    close: () => context.close(),
  };
}
