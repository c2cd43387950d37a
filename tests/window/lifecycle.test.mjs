// How the program starts and ends: one instance per user, a second launch that brings the window back, the
// restart the page asks for, closing while a request is still out, and a start without a display.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  alive,
  close_window,
  end_pid,
  find_windows,
  launch,
  lock_holder,
  make_home,
  sleep,
  start_display,
  start_fake_service,
  start_window,
  wait_until,
  window_state,
  xdotool,
} from "./support/window.mjs";

let display;
let service;
before(async () => {
  display = await start_display();
  service = await start_fake_service();
});
after(async () => {
  await service?.stop();
  await display?.stop();
});

async function one_window() {
  return wait_until(async () => {
    const ids = await find_windows(display.display);
    return ids.length === 1 && ids[0];
  }, "exactly one window");
}

describe("a second launch", () => {
  test("hands over and exits 0 at once, writes no log line, and brings the minimised window back in front", async () => {
    const win = await start_window({ display, service });
    try {
      const id = await one_window();
      const holder = await lock_holder(win.home);
      assert.ok(holder, "the first instance holds the lock");
      const lines = await win.home.log_lines();
      assert.equal(lines.filter((l) => l.includes(" startup ")).length, 1);

      await xdotool(display.display, "windowminimize", id);
      await wait_until(async () => (await window_state(display.display, id)).includes("_NET_WM_STATE_HIDDEN"), "minimised");

      const second = await launch(win.home, ["--some", "argument"]).done;
      assert.equal(second.code, 0, second.stderr);
      assert.ok(second.ms < 2000, `ended after ${second.ms} ms`);
      assert.equal(second.stderr, "");

      await wait_until(async () => !(await window_state(display.display, id)).includes("_NET_WM_STATE_HIDDEN"), "restored");
      await wait_until(async () => (await xdotool(display.display, "getactivewindow")) === id, "focused");
      assert.deepEqual(await find_windows(display.display), [id], "no second window");
      assert.equal(await lock_holder(win.home), holder);
      // Arguments of any length a process can be started with are handed over whole, not only what fits a
      // small buffer.
      const long = await launch(win.home, ["--some", "a".repeat(60 * 1024), "b".repeat(60 * 1024)]).done;
      assert.equal(long.code, 0, long.stderr);
      assert.equal(long.stderr, "");
      // The running instance logs on (its page reloads the tool list on focus); a second launch that had
      // set itself up would have begun with a startup line of its own.
      const after = await win.home.log_lines();
      assert.deepEqual(after.slice(0, lines.length), lines);
      assert.equal(after.filter((l) => l.includes(" startup ")).length, 1, "the second launch wrote nothing");
    } finally {
      await win.stop();
    }
  });
});

describe("restart", () => {
  test("leaves exactly one new instance with a window, and the page's local storage survives it", async () => {
    const home = await make_home(display.display);
    let restarted = null;
    try {
      const win = await start_window({ display, service, home });
      const old_pid = await lock_holder(home);
      await win.driver.executeScript("localStorage.setItem('theme', 'dark'); localStorage.setItem('lang', 'de')");
      // The page never hears back from restart, and the script's own answer could be lost with the program
      // that ends: the call is made after the script has returned.
      await win.driver.executeScript("setTimeout(() => window.__calvedo.invoke('restart', {}), 0)");
      await wait_until(async () => {
        const pid = await lock_holder(home);
        return pid && pid !== old_pid && pid;
      }, "a new holder of the lock");
      restarted = await lock_holder(home);
      await wait_until(() => !alive(old_pid), "the old process to end");
      const id = await one_window();
      assert.equal(Number(await xdotool(display.display, "getwindowpid", id)), restarted);
      const lines = await home.log_lines();
      assert.equal(lines.filter((l) => l.includes(" startup ")).length, 2, "the new instance started like any other");
      await win.stop();

      // The restarted instance is not the driver's; close it and look at the storage from a fresh start.
      await close_window(display.display, id);
      await wait_until(async () => (await lock_holder(home)) === null, "the restarted instance to end");
      const again = await start_window({ display, service, home });
      try {
        const stored = await again.driver.executeScript("return [localStorage.getItem('theme'), localStorage.getItem('lang')]");
        assert.deepEqual(stored, ["dark", "de"]);
      } finally {
        await again.stop();
      }
    } finally {
      // Whichever instance holds the lock when the test fails would otherwise stay on the shared display.
      const left = restarted ?? (await lock_holder(home));
      if (left) await end_pid(left);
      await home.remove();
    }
  });
});

describe("closing the window", () => {
  test("ends the program promptly while a request is held, and the next launch starts normally", async () => {
    const home = await make_home(display.display);
    const release = service.hold("/v1/models");
    try {
      const win = await start_window({ display, service, home });
      const pid = await lock_holder(home);
      // The key check waits for the service, which holds its answer.
      await win.driver.executeScript("window.__calvedo.invoke('check_key', { input: 'cv-abcdefghijklmnopqrstuvwxyz0123' })");
      await wait_until(() => service.requests_to("/v1/models").length === 1, "the key check to reach the service");

      const closed_at = Date.now();
      await close_window(display.display, await one_window());
      await wait_until(() => !alive(pid), "the program to end", 5000, 20);
      const took = Date.now() - closed_at;
      assert.ok(took < 2000, `ended ${took} ms after the close`);
      assert.equal(await lock_holder(home), null);
      await win.stop();

      const next = launch(home, ["--keystore", "memory", ...service.program_args]);
      const id = await one_window();
      assert.equal(await lock_holder(home), next.child.pid);
      assert.equal((await home.log_lines()).filter((l) => l.includes(" startup ")).length, 2);
      await close_window(display.display, id);
      const end = await next.done;
      assert.equal(end.code, 0, end.stderr);
    } finally {
      release();
      await home.remove();
    }
  });
});

describe("without a display", () => {
  test("says why it cannot start and exits 1", async () => {
    const home = await make_home("");
    try {
      const env = { ...home.env };
      delete env.DISPLAY;
      const end = await launch({ ...home, env }, []).done;
      assert.equal(end.code, 1);
      assert.match(end.stderr, /^Calvedo failed to start: .*display.*\n$/);
      assert.equal(await lock_holder(home), null, "the lock is given up");
    } finally {
      await home.remove();
    }
  });
});
