// The real window under Xvfb: its size and place, the page served from the program and its policy, the
// command bridge and events, and what the window does with links.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { chmod, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { page_user, texts } from "./support/page_user.mjs";
import { furnish_home } from "./support/tool_files.mjs";
import {
  find_windows,
  launch,
  make_home,
  program_windows,
  release_binary,
  sleep,
  start_display,
  start_fake_service,
  start_window,
  wait_until,
  window_geometry,
  xdotool,
} from "./support/window.mjs";
import { window_pixels } from "./support/x_picture.mjs";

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

describe("one window", () => {
  let win;
  before(async () => {
    win = await start_window({ display, service });
  });
  after(async () => {
    await win?.stop();
  });

  test("opens centred at 900 × 640, titled Calvedo, and cannot shrink below 720 × 540", async () => {
    const [id] = await wait_until(() => find_windows(display.display).then((ids) => ids.length === 1 && ids), "the window");
    const shown = await window_geometry(display.display, id);
    assert.deepEqual([shown.width, shown.height], [900, 640]);
    // Centred on the 1280 × 1024 screen; the window manager's title bar moves the client area down a little.
    assert.ok(Math.abs(shown.x + shown.width / 2 - 640) <= 4, `horizontal centre ${shown.x}`);
    assert.ok(Math.abs(shown.y + shown.height / 2 - 512) <= 30, `vertical centre ${shown.y}`);

    await xdotool(display.display, "windowsize", id, "400", "300");
    await wait_until(async () => (await window_geometry(display.display, id)).width !== 900, "the resize");
    const smallest = await window_geometry(display.display, id);
    assert.deepEqual([smallest.width, smallest.height], [720, 540]);
    await xdotool(display.display, "windowsize", id, "900", "640");
  });

  test("shows the welcome screen, and boot round-trips through the bridge", async () => {
    const en = JSON.parse(await readFile(new URL("../../page/src/texts/en.json", import.meta.url), "utf8"));
    await wait_until(
      () => win.driver.executeScript("return document.querySelector('h1, h2')?.textContent"),
      "a heading",
    );
    const heading = await win.driver.executeScript("return [...document.querySelectorAll('h1, h2')].map(h => h.textContent)");
    assert.ok(heading.includes(en.welcome), `headings ${JSON.stringify(heading)}`);
    assert.equal(await win.driver.getTitle(), "Calvedo");

    const boot = await win.in_page(() => window.__calvedo.invoke("boot", {}).then((value) => ({ ...value, order: Object.keys(value) })));
    assert.equal(boot.ok, true);
    assert.equal(boot.value.key, null);
    assert.equal(boot.value.version, "1.1.0");
    assert.equal(boot.value.brandName, "Calvedo");
    assert.deepEqual(boot.value.order.slice(0, 3), ["key", "keychainError", "os"], "members in the answer's order");
  });

  test("a command's rejection reaches the page as the back end gave it", async () => {
    const missing = await win.in_page(() => window.__calvedo.invoke("connect", { tool: "cc" }));
    assert.deepEqual(missing, {
      ok: false,
      value: "invalid args `model` for command `connect`: command connect missing required key model",
    });
    const refused = await win.in_page(() => window.__calvedo.invoke("connect", { tool: "zz", model: "m" }));
    assert.equal(refused.ok, false);
    assert.equal(refused.value.type, "refused");
    const bytes = await win.in_page(() => window.__calvedo.invoke("check_key", new Uint8Array([1, 2])));
    assert.deepEqual(bytes, {
      ok: false,
      value: "invalid args `input` for command `check_key`: command check_key expected a value for key input but the IPC call used a bytes payload",
    });
  });

  test("unknown commands and shell plug-in names are refused with the not-found text", async () => {
    for (const name of ["Boot", "check-key", "plugin:opener|open_url", "plugin:process|restart", "plugin:updater|check", "plugin:event|listen", ""]) {
      const answer = await win.in_page((name) => window.__calvedo.invoke(name, {}), name);
      assert.deepEqual(answer, { ok: false, value: `Command ${name} not found` }, name);
    }
  });

  test("concurrent calls each get their own answer", async () => {
    const answers = await win.in_page(() =>
      Promise.all(Array.from({ length: 20 }, (_, i) => window.__calvedo.invoke(i % 2 ? "boot" : "nope" + i, {}).then((v) => v.version, (e) => e))),
    );
    assert.equal(answers.ok, true);
    answers.value.forEach((value, i) => assert.equal(value, i % 2 ? "1.1.0" : `Command nope${i} not found`));
  });

  test("the policy blocks inline scripts and foreign addresses, and lets the page's files and data: pictures load", async () => {
    const port = service.port;
    const seen = service.requests.length;
    const result = await win.in_page(async (port) => {
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      const inline = document.createElement("script");
      inline.textContent = "window.__inline_ran = true";
      document.head.append(inline);
      const load = (src) =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve(img.naturalWidth > 0);
          img.onerror = () => resolve(false);
          img.src = src;
        });
      const fetched = await fetch(`https://127.0.0.1:${port}/v1/models`).then(() => true, () => false);
      const own_fetch = await fetch("/logo.png").then(() => true, () => false);
      const pixel = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
      const result = {
        inline_ran: window.__inline_ran === true,
        foreign_fetch: fetched,
        own_fetch,
        own_picture: await load("/logo.png"),
        tool_picture: await load("/setup-gemini.svg"),
        missing_picture: await load("/missing.png"),
        data_picture: await load(pixel),
        foreign_picture: await load(`https://127.0.0.1:${port}/x.png`),
        stylesheet: [...document.styleSheets].some((s) => s.href?.includes("/assets/") && s.cssRules.length > 0),
        secure: window.isSecureContext,
      };
      await new Promise((r) => setTimeout(r, 50));
      return { ...result, violations };
    }, port);
    assert.equal(result.ok, true);
    assert.deepEqual(result.value, {
      inline_ran: false,
      foreign_fetch: false,
      own_fetch: false,
      own_picture: true,
      tool_picture: true,
      missing_picture: false,
      data_picture: true,
      foreign_picture: false,
      stylesheet: true,
      secure: true,
      violations: result.value.violations,
    });
    for (const directive of ["script-src-elem", "connect-src", "img-src"])
      assert.ok(result.value.violations.some((v) => v.startsWith(directive.split("-")[0])), `${directive} in ${result.value.violations}`);
    assert.equal(service.requests.length, seen, "nothing reached the network");
  });

});

describe("events, links and languages", () => {
  let win;
  let recorded;
  before(async () => {
    const home = await make_home(display.display);
    recorded = join(home.root, "opened.txt");
    const recorder = join(home.root, "recorder.sh");
    await writeFile(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${recorded}'\n`);
    await chmod(recorder, 0o755);
    await home.register_handler(recorder, ["https", "http", "mailto", "tel", "cherrystudio"]);
    home.env.LANG = "pt_BR.UTF-8";
    home.env.LANGUAGE = "pt_BR:ja_JP";
    win = await start_window({ display, service, home });
  });
  after(async () => {
    const home = win?.home;
    await win?.stop();
    await home?.remove();
  });

  test("a back-end event reaches the page's listen handlers with its payload; unlisten stops it", async () => {
    await win.in_page(async () => {
      window.__events = [];
      window.__unlisten = await window.__calvedo.listen("desktop-update-progress", (payload) => window.__events.push(payload));
      await window.__calvedo.listen("other-event", (payload) => window.__events.push({ other: payload }));
    });
    const payload = { stage: "download", received: 5, total: 10, text: "quote \" and </script> \u2028" };
    // A later launch of the test build can ask the running one to send an event: the program's own
    // events come only from an update install.
    const second = launch(win.home, ["--emit-event", "desktop-update-progress", JSON.stringify(payload)]);
    assert.equal((await second.done).code, 0);
    await wait_until(() => win.driver.executeScript("return window.__events.length === 1"), "the event");
    assert.deepEqual(await win.driver.executeScript("return window.__events"), [payload]);

    await win.driver.executeScript("window.__unlisten()");
    assert.equal((await launch(win.home, ["--emit-event", "desktop-update-progress", "{}"]).done).code, 0);
    assert.equal((await launch(win.home, ["--emit-event", "other-event", "[1]"]).done).code, 0);
    await wait_until(() => win.driver.executeScript("return window.__events.length === 2"), "the other event");
    assert.deepEqual(await win.driver.executeScript("return window.__events"), [payload, { other: [1] }]);
  });

  test("links that ask for a new window go to the desktop's handler; other navigations stay refused", async () => {
    const url = await win.driver.getCurrentUrl();
    await win.driver.executeScript(`
      for (const [id, href, target] of [["blank", "https://example.com/blank", "_blank"], ["plain", "https://example.com/plain", ""],
                                        ["mail", "mailto:someone@example.com", "_blank"], ["file", "file:///etc/hostname", "_blank"]]) {
        const a = document.createElement("a");
        a.id = id; a.href = href; if (target) a.target = target; a.textContent = id;
        a.style = "position:fixed;left:10px;top:" + (10 + 30 * document.querySelectorAll("a[id]").length) + "px;z-index:99999;font-size:20px";
        document.body.append(a);
      }`);
    const { By } = await import("selenium-webdriver");
    for (const id of ["blank", "plain", "mail", "file"]) await win.driver.findElement(By.id(id)).click();
    await win.driver.executeScript("window.open('https://example.com/scripted')");
    await wait_until(async () => (await readFile(recorded, "utf8").catch(() => "")).split("\n").filter(Boolean).length >= 2, "the handler");
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual((await readFile(recorded, "utf8")).split("\n").filter(Boolean), ["https://example.com/blank", "mailto:someone@example.com"]);
    assert.equal(await win.driver.getCurrentUrl(), url, "the page stayed");
    assert.equal((await win.driver.getAllWindowHandles()).length, 1, "no new view");
  });

  test("the page sees the user's languages from the locale settings", async () => {
    // WebKit shows a page only the first of the user's languages.
    assert.deepEqual(await win.driver.executeScript("return [navigator.language, navigator.languages[0]]"), ["pt-BR", "pt-BR"]);
    const lang = await win.driver.executeScript("return document.documentElement.lang");
    assert.equal(lang, "pt-BR", "the page chose the user's language");
  });
});

describe("the release program, as users get it", () => {
  let home;
  before(async () => {
    home = await make_home(display.display);
    // The release program talks to the real service; here every request of it fails at once instead (the
    // driver of the test build below talks to it on 127.0.0.1, directly).
    Object.assign(home.env, { https_proxy: "http://127.0.0.1:9", http_proxy: "http://127.0.0.1:9", no_proxy: "127.0.0.1,localhost" });
  });
  after(async () => {
    await home?.remove();
  });

  test("no web view menu outside text fields, fields keep theirs, and nothing reloads the page", async () => {
    // Where things are, read from the test build showing the same screen (the release program cannot be
    // asked): the key field, and a place beside the column with nothing on it.
    const probe = await start_window({ display, service: null, home, keystore: null });
    const field = await wait_until(
      () => probe.driver.executeScript("const r = document.getElementById('key')?.getBoundingClientRect(); return r && [r.x + r.width / 2, r.y + r.height / 2]"),
      "the key field",
    );
    await probe.stop();

    // Every start of the page asks for updates once, and says so in the log.
    const checks = async () => (await home.log_lines()).filter((line) => line.includes(" update_check ")).length;
    const before_start = await checks();
    const loads = async () => (await checks()) - before_start;
    const program = launch(home, [], { binary: release_binary });
    try {
      const [id] = await wait_until(() => program_windows(display.display, release_binary).then((ids) => ids.length === 1 && ids), "the window");
      await wait_until(async () => (await loads()) === 1, "the page's start");
      await sleep(500);
      const { x, y } = await window_geometry(display.display, id);
      const right_click = async ([left, top]) => {
        await xdotool(display.display, "mousemove", String(x + Math.round(left)), String(y + Math.round(top)));
        await xdotool(display.display, "click", "3");
        await sleep(600);
        return (await program_windows(display.display, release_binary)).length > 1;
      };

      const menu_outside = await right_click([60, 320]);
      // What would choose Reload, the last entry, in the web view's own menu.
      await xdotool(display.display, "key", "Up", "Return");
      await xdotool(display.display, "key", "F5");
      await xdotool(display.display, "key", "ctrl+r");
      await sleep(1500);
      assert.equal(menu_outside, false, "no menu beside the column");
      assert.equal(await loads(), 1, "the page was not loaded again");

      assert.equal(await right_click(field), true, "the key field has its editing menu");
      await xdotool(display.display, "key", "Escape");
      await wait_until(async () => (await program_windows(display.display, release_binary)).length === 1, "the menu to close");
    } finally {
      await program.stop();
    }
  });
});

describe("the real window's looks", () => {
  const en = texts("en");
  const good_key = "cv-window-looks-key-0123456789";
  const denied_key = "cv-window-denied-key-00000000";
  let win;
  let page;
  before(async () => {
    service.on("/v1/models", (req) =>
      req.headers.authorization === `Bearer ${denied_key}`
        ? { status: 403, body: { error: { message: "forbidden" } } }
        : { body: { object: "list", data: ["claude-sonnet-4-5", "claude-opus-4-1", "gpt-5"].map((id) => ({ id, object: "model" })) } },
    );
    service.on("/v1/dashboard/billing/subscription", { body: { hard_limit_usd: 20, currency: "USD" } });
    service.on("/v1/dashboard/billing/usage", { body: { total_usage: 750 } });
    const home = await make_home(display.display);
    await furnish_home(home, ["cc"]);
    win = await start_window({ display, service, home });
    page = page_user(win.driver, display.display);
  });
  after(async () => {
    const home = win?.home;
    await win?.stop();
    await home?.remove();
  });

  test("the welcome screen holds still when a key is refused, and fits 720 × 540 in every language", async () => {
    const [id] = await find_windows(display.display);
    await xdotool(display.display, "windowsize", id, "720", "540");
    await wait_until(async () => (await window_geometry(display.display, id)).width === 720, "the smallest window");
    const places = () =>
      win.driver.executeScript(`
        const welcome = document.querySelector(".welcome");
        const at = (s) => Math.round(document.querySelector(s).getBoundingClientRect().top);
        return { scrolls: welcome.scrollHeight > welcome.clientHeight, places: [".welcome-logo", "#key", ".welcome-continue", ".welcome-steps"].map(at) };`);
    for (const lang of ["en", "hi", "es", "pt-BR", "ja", "fr", "ru", "de", "ko", "zh-HK", "zh-CN"]) {
      await win.driver.executeScript("localStorage.setItem('lang', arguments[0])", lang);
      await win.driver.navigate().refresh();
      const field = await wait_until(() => win.driver.executeScript("return document.getElementById('key')"), "the key field");
      const calm = await places();
      await page.type(field, denied_key);
      await page.press_enter(field);
      await wait_until(() => win.driver.executeScript("return !!document.getElementById('key-error')"), `the refusal in ${lang}`);
      const shown = await places();
      assert.deepEqual(shown.places, calm.places, `${lang}: nothing moves`);
      assert.equal(shown.scrolls, false, `${lang}: no scrolling`);
    }
    await win.driver.executeScript("localStorage.setItem('lang', 'en')");
    await xdotool(display.display, "windowsize", id, "900", "640");
    await win.driver.navigate().refresh();
  });

  test("a select's list, drawn by the window, is dark while the page is dark and light while it is light", async () => {
    const field = await wait_until(() => win.driver.executeScript("return document.getElementById('key')"), "the key field");
    await page.type(field, good_key);
    await page.press_enter(field);
    await page.heading(en.tools);
    const [id] = await find_windows(display.display);
    const brightness = async (theme) => {
      await page.click_button(en.settings);
      await page.click_button(en[theme]);
      await page.click_button(en.back);
      await (await page.switch_("Claude Code")).click();
      const title = en.connect.replace("{t}", "Claude Code");
      const picker = await page.select(en.model, title);
      const r = await win.driver.executeScript("const r = arguments[0].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]", picker);
      const { x, y } = await window_geometry(display.display, id);
      await xdotool(display.display, "mousemove", String(x + Math.round(r[0])), String(y + Math.round(r[1])));
      await xdotool(display.display, "click", "1");
      const [list] = await wait_until(async () => {
        const others = (await program_windows(display.display)).filter((w) => w !== id);
        return others.length === 1 && others;
      }, "the list");
      await sleep(300);
      const { width, height, pixel } = await window_pixels(display.display, list);
      let sum = 0;
      for (let py = 0; py < height; py++) for (let px = 0; px < width; px++) sum += pixel(px, py).reduce((a, b) => a + b, 0) / 765;
      await xdotool(display.display, "key", "Escape");
      await wait_until(async () => (await program_windows(display.display)).length === 1, "the list to close");
      await page.press_escape();
      await page.no_dialog(title);
      return sum / (width * height);
    };
    const dark = await brightness("dark");
    assert.ok(dark < 0.35, `the list in the dark theme: brightness ${dark.toFixed(2)}`);
    const light = await brightness("light");
    assert.ok(light > 0.65, `the list in the light theme: brightness ${light.toFixed(2)}`);
  });
});
