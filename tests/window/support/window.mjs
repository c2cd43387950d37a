// Starts the real window for tests: a private X display (Xvfb, with openbox as its window manager), a
// fake of the service over TLS on 127.0.0.1, a temporary home with its own XDG folders, and the test build
// of the program, either driven through WebKitWebDriver or launched as a plain process.
//
//   const display = await start_display();
//   const service = await start_fake_service();
//   const win = await start_window({ display, service });   // win.driver is a selenium WebDriver
//   ... await win.stop(); await service.stop(); await display.stop();
//
// The page's own end-to-end tests can import this module as it is.
import { execFile, spawn } from "node:child_process";
import { createServer as createHttpsServer } from "node:https";
import { createServer as createNetServer } from "node:net";
import { readFileSync } from "node:fs";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { WebDriver } = require("selenium-webdriver");
const { Executor, HttpClient } = require("selenium-webdriver/http");

const run_file = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "..", "..", "..");

/** The test build of the program (CMake option CALVEDO_TEST_WINDOW). */
export const window_binary = process.env.CALVEDO_WINDOW_BINARY ?? join(repo, "build", "calvedo-desktop-test");
/** The release program, built beside the test build: the window as users get it, which takes no options. */
export const release_binary = process.env.CALVEDO_RELEASE_BINARY ?? window_binary.replace(/-test$/, "");
/** The service's host names, as the build knows them; the fake answers for all of them. */
export const service_hosts = (process.env.CALVEDO_SERVICE_HOSTS ?? "www.calvedo-api.io,calvedo-api.io,docs.calvedo-api.io").split(",");
export const app_identifier = process.env.CALVEDO_APP_IDENTIFIER ?? "io.calvedo-api.desktop";
export const window_title = "Calvedo";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls `check` until it gives a truthy value, or fails after `timeout` ms with `what`. */
export async function wait_until(check, what, timeout = 20000, every = 50) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    await sleep(every);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
}

async function free_port() {
  const server = createNetServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

function exited(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve({ code: child.exitCode, signal: child.signalCode });
    else child.once("exit", (code, signal) => resolve({ code, signal }));
  });
}

async function stop_process(child, grace = 2000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  const end = await Promise.race([exited(child), sleep(grace).then(() => null)]);
  if (!end) {
    child.kill("SIGKILL");
    await exited(child);
  }
}

/**
 * A private X display of 1280 × 1024 with openbox managing its windows (centring, size limits, minimising
 * and focus need a window manager). `window_manager: false` leaves it bare.
 */
export async function start_display({ window_manager = true } = {}) {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    xvfb.once("exit", () => reject(new Error("Xvfb did not start")));
  });
  const display = `:${number}`;
  let openbox = null;
  if (window_manager) {
    openbox = spawn("openbox", ["--sm-disable"], { env: { ...process.env, DISPLAY: display }, stdio: "ignore" });
    await wait_until(
      async () => (await run_file("xprop", ["-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"])).stdout.includes("window id"),
      "openbox",
    );
  }
  return {
    display,
    async stop() {
      await stop_process(openbox);
      await stop_process(xvfb);
    },
  };
}

async function openssl(args, cwd) {
  await run_file("openssl", args, { cwd });
}

/**
 * A stand-in for the service: HTTPS on 127.0.0.1 with a certificate for the service's host names from a CA
 * made here, so the program's https addresses stay as they are. Every request is recorded; `on(path, fn)`
 * answers a path (fn gets the request and its body and returns {status, body} or a promise of it), and
 * `hold(path)` keeps that path's answers back until the returned release function runs.
 */
export async function start_fake_service() {
  const folder = await mkdtemp(join(tmpdir(), "calvedo-service-"));
  const names = service_hosts.map((host) => `DNS:${host}`).join(",");
  await openssl(["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Calvedo test CA"], folder);
  await openssl(["req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", `/CN=${service_hosts[0]}`], folder);
  await writeFile(join(folder, "ext.cnf"), `subjectAltName=${names}\nbasicConstraints=CA:FALSE\n`);
  await openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"], folder);

  const requests = [];
  const routes = new Map();
  const held = new Map();
  const server = createHttpsServer(
    { key: await readFile(join(folder, "server.key")), cert: await readFile(join(folder, "server.pem")) },
    (req, res) => {
      let body = "";
      req.on("data", (chunk) => (body += chunk));
      req.on("end", async () => {
        const path = new URL(req.url, "https://service").pathname;
        requests.push({ method: req.method, path, headers: req.headers, body });
        if (held.has(path)) await held.get(path).promise;
        const route = routes.get(path);
        const answer = route ? await route(req, body) : { status: 404, body: "{}" };
        if (res.destroyed) return;
        res.writeHead(answer.status ?? 200, { "content-type": "application/json" });
        res.end(typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body ?? {}));
      });
    },
  );
  const sockets = new Set();
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    port,
    ca_file: join(folder, "ca.pem"),
    /** The program's options that point its service addresses here. */
    program_args: [...service_hosts.flatMap((host) => ["--connect-to", `${host}:443:127.0.0.1:${port}`]), "--cacert", join(folder, "ca.pem")],
    requests,
    requests_to: (path) => requests.filter((r) => r.path === path),
    on(path, answer) {
      routes.set(path, typeof answer === "function" ? answer : async () => answer);
    },
    hold(path) {
      let release;
      const promise = new Promise((resolve) => (release = resolve));
      held.set(path, { promise });
      return () => {
        held.delete(path);
        release();
      };
    },
    async stop() {
      for (const { promise } of held.values()) void promise;
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
      await rm(folder, { recursive: true, force: true });
    },
  };
}

/**
 * A home folder of its own with every XDG folder inside it, and the environment the program runs with:
 * nothing of the caller's desktop session (no session bus, no keyring; tests keep the key in memory).
 */
export async function make_home(display) {
  const root = await mkdtemp(join(tmpdir(), "calvedo-home-"));
  const folders = {
    HOME: root,
    XDG_CONFIG_HOME: join(root, ".config"),
    XDG_DATA_HOME: join(root, ".local", "share"),
    XDG_CACHE_HOME: join(root, ".cache"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
  };
  for (const folder of Object.values(folders)) await mkdir(folder, { recursive: true });
  await chmod(folders.XDG_RUNTIME_DIR, 0o700);
  const env = {
    ...folders,
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    LANG: "C.UTF-8",
    DISPLAY: display,
    GDK_BACKEND: "x11",
    NO_AT_BRIDGE: "1",
  };
  return {
    root,
    env,
    data_dir: join(folders.XDG_DATA_HOME, "Calvedo Desktop"),
    log_file: join(folders.XDG_DATA_HOME, "Calvedo Desktop", "logs", "desktop.log"),
    lock_file: join(folders.XDG_RUNTIME_DIR, `${app_identifier}.lock`),
    async log_lines() {
      try {
        return (await readFile(join(folders.XDG_DATA_HOME, "Calvedo Desktop", "logs", "desktop.log"), "utf8")).split("\n").filter(Boolean);
      } catch {
        return [];
      }
    },
    /**
     * Makes `program` (an executable script) the desktop's handler for the given URL schemes, through a
     * .desktop file and mimeapps.list in this home's XDG folders, as a user's desktop would.
     */
    async register_handler(program, schemes) {
      const applications = join(folders.XDG_DATA_HOME, "applications");
      await mkdir(applications, { recursive: true });
      const mime = schemes.map((s) => `x-scheme-handler/${s}`);
      await writeFile(
        join(applications, "recorder.desktop"),
        `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${program} %u\nMimeType=${mime.join(";")};\nNoDisplay=true\n`,
      );
      await writeFile(join(folders.XDG_CONFIG_HOME, "mimeapps.list"), `[Default Applications]\n${mime.map((m) => `${m}=recorder.desktop`).join("\n")}\n`);
    },
    async remove() {
      // The web view's processes can still be writing the page's storage for a moment after the program ended.
      await rm(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

/** Starts the program (the test build unless `binary` says otherwise) as a plain process; `done` settles
 *  with {code, signal, stderr, ms} when it ends. */
export function launch(home, args = [], { env = {}, binary = window_binary } = {}) {
  const started = Date.now();
  const child = spawn(binary, args, { env: { ...home.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  let stdout = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  child.stdout.on("data", (chunk) => (stdout += chunk));
  const done = exited(child).then((end) => ({ ...end, stderr, stdout, ms: Date.now() - started }));
  return { child, done, stop: () => stop_process(child) };
}

/** The X window titled "Calvedo" on the display, with the process that owns it; none while there is none. */
export async function find_windows(display) {
  try {
    const { stdout } = await run_file("xdotool", ["search", "--onlyvisible", "--name", `^${window_title}$`], { env: { ...process.env, DISPLAY: display } });
    return stdout.split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

/** Every visible X window of the program: its window, and a menu or list while one is open. */
export async function program_windows(display, binary = window_binary) {
  const name = binary.split("/").pop();
  try {
    const { stdout } = await run_file("xdotool", ["search", "--onlyvisible", "--class", `^${name}$`], { env: { ...process.env, DISPLAY: display } });
    return stdout.split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

export async function xdotool(display, ...args) {
  const { stdout } = await run_file("xdotool", args, { env: { ...process.env, DISPLAY: display } });
  return stdout.trim();
}

/** Position and size of the window's client area, in screen pixels. */
export async function window_geometry(display, id) {
  const { stdout } = await run_file("xwininfo", ["-display", display, "-id", id]);
  const value = (label) => Number(stdout.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  return { x: value("Absolute upper-left X"), y: value("Absolute upper-left Y"), width: value("Width"), height: value("Height") };
}

/** The window manager's state words of a window (_NET_WM_STATE_HIDDEN, …). */
export async function window_state(display, id) {
  const { stdout } = await run_file("xprop", ["-display", display, "-id", id, "_NET_WM_STATE"]);
  return stdout;
}

/** Asks the window manager to close the window, as its close button does. */
export async function close_window(display, id) {
  await run_file("wmctrl", ["-i", "-c", id], { env: { ...process.env, DISPLAY: display } });
}

/** Which process holds the one-instance lock, read from the kernel's lock table; null when none. */
export async function lock_holder(home) {
  const { stdout } = await run_file("stat", ["-c", "%i", home.lock_file]).catch(() => ({ stdout: "" }));
  const inode = stdout.trim();
  if (!inode) return null;
  const locks = await readFile("/proc/locks", "utf8");
  for (const line of locks.split("\n")) {
    const fields = line.trim().split(/\s+/);
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
    if (fields[1] === "FLOCK" && fields[5]?.split(":")[2] === inode) return Number(fields[4]);
  }
  return null;
}

/** Whether the process runs; a zombie that nobody has reaped yet counts as ended. */
function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

/** Ends a process that is not our child: SIGTERM, then SIGKILL after a grace period. */
export async function end_pid(pid, grace = 2000) {
  if (!alive(pid)) return;
  process.kill(pid, "SIGTERM");
  const end = Date.now() + grace;
  while (alive(pid) && Date.now() < end) await sleep(20);
  if (alive(pid)) process.kill(pid, "SIGKILL");
  while (alive(pid)) await sleep(20);
}

export { alive };

async function start_driver(env) {
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await free_port();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
    const url = `http://127.0.0.1:${port}`;
    try {
      await wait_until(async () => (await fetch(`${url}/status`)).ok, "WebKitWebDriver", 5000);
      return { process: driver, url };
    } catch (error) {
      await stop_process(driver);
      if (attempt === 4) throw error;
    }
  }
}

/**
 * The test build in a fresh home (or the given one), started by WebKitWebDriver and pointed at the fake
 * service; resolves once the page has loaded. `driver` is a selenium WebDriver whose browsing context is
 * the program's own window. The key is kept in memory unless `keystore` is null: the program then uses the
 * Secret Service of the session bus named in the home's environment.
 */
export async function start_window({ display, service, home = null, args = [], keystore = "memory" }) {
  const own_home = !home;
  home ??= await make_home(display.display);
  const webdriver = await start_driver(home.env);
  const program_args = ["--automation", ...(keystore ? ["--keystore", keystore] : []), ...(service ? service.program_args : []), ...args];
  let driver;
  try {
    driver = await WebDriver.createSession(new Executor(new HttpClient(webdriver.url)), {
      "webkitgtk:browserOptions": { binary: window_binary, args: program_args },
    });
    await wait_until(() => driver.executeScript("return document.readyState === 'complete' && !!window.__calvedo"), "the page", 30000);
  } catch (error) {
    await stop_process(webdriver.process);
    if (own_home) await home.remove();
    throw error;
  }
  return {
    driver,
    home,
    /** Runs `body` (a function's source over `args`) in the page and waits for the promise it returns. */
    async in_page(body, ...values) {
      return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         Promise.resolve((${body})(...Array.from(arguments).slice(0, -1))).then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, value: error instanceof Error ? String(error) : error }));`,
        ...values,
      );
    },
    async stop() {
      // Ending the session leaves the program running (it keeps its window), so it is ended here.
      const pid = await lock_holder(home);
      await driver.quit().catch(() => {});
      await stop_process(webdriver.process);
      if (pid) await end_pid(pid);
      if (own_home) await home.remove();
    },
  };
}
