// Each situation a screen can be in, against the stateful stand-in: the home alerts, the tool page's
// banners, the update banner, keyboard use, and the looks (dark theme, the second brand).
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { all_tools, origin as service_origin, prepare_for_stand_ins, stand_in_address } from "./back_end_stand_in.mjs";
import { accessibility_problems, calls, dictionary, for_this_file, screenshot, wait_for_calls } from "./support.mjs";

const file = for_this_file(prepare_for_stand_ins);

/** The program loaded afresh with the stand-in set up by options; the body runs on it. */
async function with_program(options, body, look = {}) {
  const page = await file.shared.load(stand_in_address(file.server.origin, options), look);
  await body(page);
  file.shared.check();
}

const en = await dictionary("en");
const key = "cv-0123456789abcdef";

/** The page with a stored key, on its home screen, and the body run on it. */
function at_home(options, body, look = {}) {
  return with_program(
    { key, ...options },
    async (page) => {
      await page.getByRole("heading", { name: en.tools }).waitFor();
      await body(page);
    },
    look,
  );
}

/** Queues the next answers of commands and scans again, as a user would to see a change. */
async function rescan_with(page, queued) {
  const before = (await calls(page, "balance")).length;
  await page.evaluate((q) => {
    for (const [command, rules] of Object.entries(q)) window.__fake.queue(command, ...rules);
  }, queued);
  await page.getByRole("button", { name: en.rescan }).click();
  await wait_for_calls(page, "balance", before + 1);
}

const banner_of = (page) => page.locator("main .banner").first();
const buttons_of = (locator) => locator.getByRole("button").allInnerTexts();

describe("home", () => {
  test("every home alert, in its order of precedence", async () => {
    await at_home({}, async (page) => {
      assert.equal(await page.locator("main .banner").count(), 0);
      const cases = [
        [{ models: [{ reject: { type: "api", fail: "bad" } }] }, en.eAuth, en.eAuthB, [en.workspace, en.chgKey, en.diagUploadLogs]],
        [{ models: [{ reject: { type: "api", fail: "expired" } }] }, en.eAuth, en.kExp, [en.workspace, en.chgKey, en.diagUploadLogs]],
        [{ models: [{ reject: { type: "api", fail: "net" } }] }, en.eNet, `${en.eNetB} ${en.offlineB}`, [en.retry, en.diagUploadLogs]],
        [{ models: [{ reject: { type: "api", fail: "model" } }] }, en.eBusy, en.eBusyB, [en.retry, en.diagUploadLogs]],
        [{ models: [{ reject: { type: "keychain" } }] }, en.eBusy, en.eBusyB, [en.retry, en.diagUploadLogs]],
        [{ models: [{ value: { cc: { models: [], default: null }, cx: { models: [], default: null } } }] }, en.noModels, en.noModelsB, [en.workspace, en.chgKey]],
        [{ balance: [{ value: { amount: 0, currency: "USD" } }] }, en.zero, null, [en.topup]],
      ];
      for (const [queued, title, body, buttons] of cases) {
        await rescan_with(page, queued);
        const banner = banner_of(page);
        await banner.getByText(title, { exact: true }).waitFor();
        assert.equal(await banner.locator(".banner-body").count() ? await banner.locator(".banner-body").textContent() : null, body, title);
        assert.deepEqual(await buttons_of(banner), buttons, title);
      }
      await screenshot(page, "home-zero-balance");
      // A key problem makes the import impossible; the guides stay open.
      await rescan_with(page, { models: [{ reject: { type: "api", fail: "off" } }] });
      assert.equal(await page.getByRole("button", { name: en.importBtn, exact: true }).isDisabled(), true);
      assert.equal(await page.getByRole("button", { name: en.guideBtn, exact: true }).first().isDisabled(), false);
      await rescan_with(page, {});
      await banner_of(page).waitFor({ state: "detached" });
    });
  });

  test("tools left on the old key: one alert naming them, a Retry whose refusal is a problem toast", async () => {
    await at_home({ tools: all_tools({ cx: { connected: true, model: "gpt-5" }, oc: { connected: true, model: "kimi-k2" } }) }, async (page) => {
      const failed = [
        { tool: "cx", problem: { type: "file", error: { kind: "race" }, file: "x" } },
        { tool: "oc", problem: { type: "keychain" } },
        { tool: "wb", problem: { type: "file", error: { kind: "race" }, file: "y" } },
      ];
      await page.evaluate((f) => window.__fake.queue("save_key", { run: true, value: f }), failed);
      await page.getByRole("button", { name: en.settings, exact: true }).click();
      await page.getByRole("button", { name: en.chgKey }).click();
      await page.getByLabel(en.keyL).fill("cv-another-key-000");
      await page.getByLabel(en.keyL).press("Enter");
      const alert = banner_of(page);
      // WorkBuddy is not listed among the tools, but a failure that names it still says so.
      await alert.getByText(en.partT.replace("{t}", "Codex, OpenCode, WorkBuddy")).waitFor();
      assert.equal(await alert.locator(".banner-body").textContent(), `${en.eRace} ${en.eIo}`);

      await page.evaluate(() => window.__fake.queue("retry_key", { reject: { type: "blocked" } }));
      await alert.getByRole("button", { name: en.retry }).click();
      const toast = page.locator(".toast").filter({ has: page.getByRole("alert") });
      await toast.getByText(en.blocked).waitFor();
      await screenshot(page, "home-retry-refused");
      await toast.getByRole("button", { name: en.gotit }).click();
      await toast.waitFor({ state: "detached" });
      await alert.getByRole("button", { name: en.gotit }).click();
      await alert.waitFor({ state: "detached" });
    });
  });

  test("an update on offer: a banner on home until Later, the install's progress, its failure", async () => {
    const offered = { available: true, version: "1.2.0", required: false, checked: true };
    await at_home({ update: offered }, async (page) => {
      const banner = page.locator(".update-banner");
      await banner.getByText(en.upd.replace("{v}", "1.2.0")).waitFor();
      assert.deepEqual(await buttons_of(banner), [en.updNow, en.later]);
      await banner.getByRole("button", { name: en.later }).click();
      await banner.waitFor({ state: "detached" });

      // Settings keeps the plain banner, whose Update now starts the install.
      await page.getByRole("button", { name: en.settings, exact: true }).click();
      await banner.getByText(en.updB.replace("Calvedo", "Calvedo")).waitFor();
      await page.evaluate(() => window.__fake.queue("install_update", { hold: true, reject: "signature" }));
      await banner.getByRole("button", { name: en.updNow }).click();
      await banner.getByText(en.updStarting).waitFor();
      await page.waitForFunction(() => window.__fake.listening("desktop-update-progress") === 1);
      const steps = [
        [{ stage: "download", downloaded: 5e6, total: 4e6 }, en.updProgress.replace("{n}", "100%")],
        [{ stage: "download", downloaded: 5_250_000, total: null }, en.updProgress.replace("{n}", "5.3 MB")],
        [{ stage: "install" }, en.updInstalling],
      ];
      for (const [progress, text] of steps) {
        await page.evaluate((p) => window.__fake.emit("desktop-update-progress", p), progress);
        await banner.getByText(text).waitFor();
      }
      assert.equal(await page.getByRole("button", { name: en.check }).isDisabled(), true);
      assert.equal(await banner.getByRole("button", { name: en.updNow }).isDisabled(), true);
      await page.evaluate(() => window.__fake.release("install_update"));
      await banner.getByText(en.updInstallFail).waitFor();
      assert.equal(await banner.getAttribute("role"), "alert");
      assert.deepEqual(await buttons_of(banner), [en.updNow, en.updDownload, en.diagUploadLogs]);
      assert.equal(await page.evaluate(() => window.__fake.listening("desktop-update-progress")), 0);
      await screenshot(page, "settings-install-failed");
    });
  });

  test("a manual check: up to date, then a check that fails", async () => {
    await at_home({}, async (page) => {
      await page.getByRole("button", { name: en.settings, exact: true }).click();
      await page.getByText(en.upToDate, { exact: true }).waitFor();
      await page.getByRole("button", { name: en.check }).click();
      await page.getByText(en.latest, { exact: true }).waitFor();

      await page.evaluate(() => window.__fake.queue("check_update", { value: { available: false, version: "", required: false, checked: false } }));
      await page.getByRole("button", { name: en.check }).click();
      const banner = page.locator(".update-banner");
      await banner.getByText(en.updFail).waitFor();
      assert.equal(await banner.getAttribute("role"), "alert");
      assert.deepEqual(await buttons_of(banner), [en.updDownload, en.diagUploadLogs]);
      assert.equal(await page.getByText(en.upToDate, { exact: true }).count(), 0);
      assert.equal(await page.getByText(en.diagB).count(), 0, "the banner carries the diagnostics button instead");
    });
  });
});

describe("tool page", () => {
  test("each flag's banner, and the problems of a failed connect", async () => {
    const path = "%USERPROFILE%\\.claude\\settings.json";
    await at_home({}, async (page) => {
      const cases = [
        [{ flag: "parse", line: 3, detail: path }, en.eParse, en.eParseB.replace("{f}", path).replace("{n}", "3"), [en.retry, en.diagUploadLogs], true],
        [{ flag: "parse", line: 0, detail: path }, en.eParse, en.eShapeB.replace("{f}", path), [en.retry, en.diagUploadLogs], true],
        [{ flag: "perm", detail: path }, en.ePerm, `${en.ePermB} ${path}`, [en.retry, en.diagUploadLogs], true],
        [{ flag: "race", detail: path }, en.eRace, en.eRaceB, [en.retry, en.diagUploadLogs], true],
        [{ flag: "io", detail: path }, en.eIo, en.eIoB, [en.retry, en.diagUploadLogs], true],
        [{ flag: "record", connected: true, model: "claude-opus-4-1" }, en.eRecord, en.eRecordB, [en.diagUploadLogs], true],
        [{ flag: "mdm" }, en.eMdm, null, [], false],
        [{ flag: "drift", connected: true, model: "claude-opus-4-1" }, en.eDrift, en.eDriftB.replace("{t}", "Claude Code"), [en.reconnect], false],
        [{ flag: "other", detail: "api.example.com" }, en.eOther, en.eOtherB.replace("{h}", "api.example.com"), [en.useCV], false],
        [{ flag: "blocked" }, en.blocked, en.blockedB, [en.updNow, en.updDownload, en.diagUploadLogs], false],
        [{ connected: true, outdated: true, model: "claude-opus-4-1" }, en.newModels, en.newModelsB.replace("{t}", "Claude Code"), [en.updModels], false],
      ];
      for (const [status, title, body, buttons, error] of cases) {
        await page.evaluate((s) => Object.assign(window.__fake.state.tools[0], { flag: null, line: 0, detail: null, connected: false, outdated: false, model: null }, s), status);
        await rescan_with(page, {});
        await page.getByRole("button", { name: "Claude Code", exact: true }).last().click();
        const banner = banner_of(page);
        await banner.getByText(title, { exact: true }).waitFor();
        const label = status.flag ?? "outdated";
        assert.equal(await banner.locator(".banner-body").count() ? await banner.locator(".banner-body").textContent() : null, body, label);
        assert.deepEqual(await buttons_of(banner), buttons, label);
        assert.equal(await banner.getAttribute("role"), error ? "alert" : "status", label);
        assert.equal(await page.getByRole("button", { name: en.restore }).count(), status.connected && status.flag !== "record" ? 1 : 0, label);
        if (label === "parse" && status.line) await screenshot(page, "detail-flag-parse");
        await page.getByRole("button", { name: en.back }).click();
      }

      // A failed connect: a file problem reads as its flag's banner with the file and line, whose Retry
      // offers the connect again; any other problem is one line.
      await page.evaluate(() => Object.assign(window.__fake.state.tools[0], { flag: null, connected: false, outdated: false, model: null }));
      await rescan_with(page, {});
      await page.evaluate((p) => window.__fake.queue("connect", { reject: { type: "file", error: { kind: "parse", line: 12 }, file: p } }), path);
      await page.getByRole("switch", { name: "Claude Code" }).click();
      await page.getByRole("button", { name: en.doConnect, exact: true }).click();
      const banner = banner_of(page);
      await banner.getByText(en.eParseB.replace("{f}", path).replace("{n}", "12")).waitFor();
      await banner.getByRole("button", { name: en.retry }).click();
      await page.getByRole("dialog", { name: en.connect.replace("{t}", "Claude Code") }).waitFor();
      await page.evaluate(() => window.__fake.queue("connect", { reject: { type: "api", fail: "net" } }));
      await page.getByRole("button", { name: en.doConnect, exact: true }).click();
      await banner.getByText(`${en.eNet}. ${en.eNetB}`).waitFor();
      assert.deepEqual(await buttons_of(banner), [en.diagUploadLogs]);
    });
  });

  test("the model picker lists ids in any letter case and always shows the model a connect would send", async () => {
    const models = { cc: { models: ["claude-sonnet-4-5", "Claude-Opus-4-1", "gpt-5", "o3-mini"], default: null } };
    const tools = all_tools({ cc: { connected: true, model: "claude-3-retired" } });
    await at_home({ models, tools }, async (page) => {
      await page.getByRole("button", { name: "Claude Code", exact: true }).last().click();
      const picker = page.getByLabel(en.model);
      assert.equal(await picker.inputValue(), "claude-3-retired");
      const options = await picker.locator("option").evaluateAll((o) => o.map((x) => `${x.parentElement.label ?? ""}:${x.value}`));
      assert.deepEqual(options, [":claude-3-retired", "Claude:claude-sonnet-4-5", "Claude:Claude-Opus-4-1", "GPT:gpt-5"]);
      await picker.selectOption("Claude-Opus-4-1");
      await page.getByText(en.changed.replace("{t}", "Claude Code")).waitFor();
      assert.deepEqual((await calls(page, "connect"))[0].args, { tool: "cc", model: "Claude-Opus-4-1", updateModel: true });
    });
  });
});

describe("keyboard", () => {
  test("Tab follows the screen's order and Escape closes each dialog, giving the focus back", async () => {
    const tools = all_tools({ cx: { connected: true, model: "gpt-5" } });
    await at_home({ tools }, async (page) => {
      const focused = () =>
        page.evaluate(() => {
          const e = document.activeElement;
          return e?.getAttribute("aria-label") || (e?.querySelector(".row-name") ?? e)?.textContent?.trim();
        });
      const order = [];
      for (let i = 0; i < 7; i++) {
        await page.keyboard.press("Tab");
        order.push(await focused());
      }
      assert.deepEqual(order, [en.topup, `${en.lang}: EN`, en.settings, en.rescan, "Codex", "Codex", "Codex"]);

      // Each dialog, opened from the keyboard where it lives, closed with Escape.
      const dialogs = [
        ["home", () => page.getByRole("switch", { name: "Codex" }), en.restoreT.replace("{t}", "Codex")],
        ["home", () => page.getByRole("switch", { name: "Claude Code" }), en.connect.replace("{t}", "Claude Code")],
        ["home", () => page.getByRole("button", { name: en.importBtn, exact: true }), en.importT.replace("{t}", "Cherry Studio")],
        ["home", () => page.getByRole("button", { name: en.guideBtn, exact: true }).first(), en.guideT.replace("{t}", "Antigravity")],
        ["settings", () => page.getByRole("button", { name: en.chgKey }), en.chgKey],
        ["settings", () => page.getByRole("button", { name: en.all, exact: true }), en.allT],
        ["settings", () => page.getByRole("button", { name: en.discLong }), en.discT],
        ["settings", () => page.getByRole("button", { name: en.diagUploadLogs }), en.diagUploadLogs],
      ];
      for (const [where, opener, title] of dialogs) {
        if (where === "settings" && (await page.getByRole("heading", { name: en.settings }).count()) === 0) {
          await page.getByRole("button", { name: en.settings, exact: true }).click();
        }
        await opener().focus();
        await page.keyboard.press("Enter");
        const dialog = page.getByRole("dialog", { name: title });
        await dialog.waitFor();
        assert.equal(await page.evaluate(() => !!document.activeElement?.closest("dialog")), true, `${title}: the focus is in the dialog`);
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
        assert.equal(await opener().evaluate((e) => e === document.activeElement), true, `${title}: the focus is back`);
      }
    });
  });

  test("Escape on the change-key dialog abandons a running check", async () => {
    await at_home({}, async (page) => {
      await page.getByRole("button", { name: en.settings, exact: true }).click();
      await page.getByRole("button", { name: en.chgKey }).click();
      await page.evaluate(() => window.__fake.queue("check_key", { hold: true }));
      await page.getByLabel(en.keyL).fill("cv-another-key-000");
      await page.getByLabel(en.keyL).press("Enter");
      await page.getByRole("button", { name: en.verifying }).waitFor();
      // The field keeps the focus while it waits, so Escape reaches the dialog.
      assert.equal(await page.getByLabel(en.keyL).evaluate((e) => e === document.activeElement), true);
      assert.equal(await page.getByLabel(en.keyL).isEditable(), false);
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await page.evaluate(() => window.__fake.release("check_key"));
      await page.waitForTimeout(100);
      assert.equal((await calls(page, "save_key")).length, 0);
      assert.equal(await page.getByRole("dialog").count(), 0);
    });
  });
});

describe("looks", () => {
  // Each screen in the dark theme and in the second brand, checked by axe-core as in the light one.
  const looks = [
    ["dark", { colorScheme: "dark" }, {}],
    ["orvelle", { colorScheme: "light" }, { brand: "orvelle", brandName: "Orvelle" }],
  ];
  for (const [name, look, brand] of looks) {
    test(`every screen, ${name}`, async () => {
      const tools = all_tools({ cc: { connected: true, model: "claude-opus-4-1" }, km: { installed: false } });
      const welcome = en.welcome.replace("Calvedo", brand.brandName ?? "Calvedo");
      await with_program({ tools, ...brand }, async (page) => {
        const check = async (screen) => {
          await screenshot(page, `${screen}-${name}`);
          assert.deepEqual(await accessibility_problems(page), [], `${screen} (${name})`);
        };
        await page.getByRole("heading", { name: welcome }).waitFor();
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
        await check("welcome");
        await page.getByLabel(en.keyL).fill(key);
        await page.getByLabel(en.keyL).press("Enter");
        await page.getByRole("heading", { name: en.tools }).waitFor();
        await check("home");
        await page.getByRole("button", { name: "Claude Code", exact: true }).last().click();
        await page.getByRole("button", { name: en.runTest }).click();
        await page.getByText(en.ok, { exact: true }).waitFor();
        await check("detail");
        await page.getByRole("button", { name: en.settings, exact: true }).click();
        await check("settings");
        await page.getByRole("button", { name: en.all, exact: true }).click();
        await check("dialog");
        await page.keyboard.press("Escape");
        if (brand.brand) {
          // The second brand has square corners everywhere, down to the dots and the logo's frame.
          await page.getByRole("button", { name: en.back }).click();
          await page.getByRole("heading", { name: en.tools }).waitFor();
          const rounded = await page.evaluate(() =>
            [...document.querySelectorAll("*")]
              .filter((e) => ["TopLeft", "TopRight", "BottomLeft", "BottomRight"].some((c) => getComputedStyle(e)[`border${c}Radius`] !== "0px"))
              .map((e) => e.className.baseVal ?? e.className),
          );
          assert.deepEqual(rounded, []);
        }
      }, look);
    });
  }

  test("banner actions stay in a row on the right when they wrap, in every language", async () => {
    const required = { available: true, version: "2.0.0", required: true, checked: true };
    await with_program({ key, update: required }, async (page) => {
      await page.setViewportSize({ width: 720, height: 540 });
      for (const lang of ["en", "hi", "es", "pt-BR", "ja", "fr", "ru", "de", "ko", "zh-HK", "zh-CN"]) {
        await page.evaluate((l) => localStorage.setItem("lang", l), lang);
        await page.reload();
        await page.locator(".update-banner .btn").first().waitFor();
        const misplaced = await page.evaluate(() => {
          const banner = document.querySelector(".update-banner");
          const actions = banner.querySelector(".banner-actions").getBoundingClientRect();
          const text = banner.querySelector(".banner-text").getBoundingClientRect();
          const rows = new Map();
          for (const b of banner.querySelectorAll(".banner-actions .btn")) {
            const r = b.getBoundingClientRect();
            rows.set(Math.round(r.top), Math.max(rows.get(Math.round(r.top)) ?? 0, r.right));
          }
          // Every row of buttons ends at the right edge; none starts under the icon, left of the text.
          const ragged = [...rows.values()].some((right) => Math.abs(right - actions.right) > 1);
          const first = Math.min(...[...banner.querySelectorAll(".banner-actions .btn")].map((b) => b.getBoundingClientRect().left));
          return ragged || first < text.left - 1;
        });
        assert.equal(misplaced, false, lang);
        if (lang === "ru") await screenshot(page, "update-required-ru-720");
      }
    });
  });
});

describe("as a desktop program", () => {
  /** From now on, counts the frames on which the focus is nowhere: on the page's body. */
  async function watch_focus(page) {
    await page.evaluate(() => {
      window.__lost = 0;
      const tick = () => {
        if (!document.activeElement || document.activeElement === document.body) window.__lost++;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    return () => page.evaluate(() => window.__lost);
  }
  /** What a screen reader says first of the focused element: its name, else its text. */
  const focused = (page) =>
    page.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return "(body)";
      const labelled = e.getAttribute("aria-labelledby");
      const name = labelled ? labelled.split(" ").map((id) => document.getElementById(id)?.textContent ?? "").join(" ") : e.getAttribute("aria-label");
      return (name || e.textContent).replace(/\s+/g, " ").trim();
    });

  test("the focus never falls to the page: a model change, a test, a connect from home, all from the keyboard", async () => {
    const tools = all_tools({ cc: { connected: true, model: "claude-opus-4-1" } });
    await at_home({ tools }, async (page) => {
      // Into the tool page with the chevron: the new page takes the focus on its heading.
      await page.getByRole("button", { name: "Claude Code", exact: true }).last().focus();
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { name: "Claude Code", level: 1 }).waitFor();
      assert.equal(await focused(page), "Claude Code");

      // A model picked with the arrow keys: the picker keeps the focus while the change runs, then the
      // result takes it.
      const picker = page.getByLabel(en.model);
      await picker.focus();
      let lost = await watch_focus(page);
      await page.evaluate(() => window.__fake.queue("connect", { hold: true, run: true }));
      await page.keyboard.press("ArrowDown");
      await wait_for_calls(page, "connect");
      assert.equal(await picker.evaluate((e) => e === document.activeElement), true, "the picker keeps the focus while the change runs");
      assert.equal(await picker.isDisabled(), true, "and cannot be used meanwhile");
      await page.keyboard.press("ArrowDown");
      await page.evaluate(() => window.__fake.release("connect"));
      const changed = en.changed.replace("{t}", "Claude Code");
      await page.getByText(changed).waitFor();
      assert.equal(await focused(page), changed);
      assert.equal((await calls(page, "connect")).length, 1, "keys pressed while it ran changed nothing");
      assert.equal(await lost(), 0);

      // Run test, pressed with Enter: the button keeps the focus, then the result row takes it.
      for (const [rule, title] of [[{ hold: true, run: true }, en.ok], [{ hold: true, reject: { type: "api", fail: "net" } }, en.eNet]]) {
        const button = page.locator(".picker-row + .row .btn");
        await button.focus();
        lost = await watch_focus(page);
        const before = (await calls(page, "test")).length;
        await page.evaluate((r) => window.__fake.queue("test", r), rule);
        await page.keyboard.press("Enter");
        await wait_for_calls(page, "test", before + 1);
        assert.equal(await button.evaluate((e) => e === document.activeElement), true, `${title}: the button keeps the focus while the test runs`);
        await page.evaluate(() => window.__fake.release("test"));
        await page.locator(".result-row").getByText(title, { exact: true }).waitFor();
        assert.ok((await focused(page)).startsWith(title), `${title}: the result has the focus and says it (${await focused(page)})`);
        assert.equal(await lost(), 0, title);
      }
      // The failure's own Retry goes with its row while the test runs again: the test button holds the focus.
      lost = await watch_focus(page);
      await page.evaluate(() => window.__fake.queue("test", { hold: true, run: true }));
      await page.locator(".result-row").getByRole("button", { name: en.retry }).focus();
      await page.keyboard.press("Enter");
      await page.locator(".result-row").waitFor({ state: "detached" });
      assert.equal(await page.locator(".picker-row + .row .btn").evaluate((e) => e === document.activeElement), true, "Retry's row gone");
      await page.evaluate(() => window.__fake.release("test"));
      await page.locator(".result-row").getByText(en.ok, { exact: true }).waitFor();
      assert.ok((await focused(page)).startsWith(en.ok));
      assert.equal(await lost(), 0, "retry");

      // A connect from a switch on the home screen, whose page goes away: the tool's page takes the
      // focus, then the result.
      await page.getByRole("button", { name: en.back }).focus();
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { name: en.tools }).waitFor();
      await page.getByRole("switch", { name: "Codex" }).focus();
      await page.keyboard.press("Space");
      const dialog = page.getByRole("dialog", { name: en.connect.replace("{t}", "Codex") });
      await dialog.waitFor();
      await dialog.getByRole("button", { name: en.doConnect, exact: true }).focus();
      lost = await watch_focus(page);
      await page.evaluate(() => window.__fake.queue("connect", { hold: true, run: true }));
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { name: "Codex", level: 1 }).waitFor();
      assert.equal(await focused(page), "Codex");
      await page.evaluate(() => window.__fake.release("connect"));
      const connected = en.restart.replace("{t}", "Codex");
      await page.getByText(connected).waitFor();
      assert.equal(await focused(page), connected);
      assert.equal(await lost(), 0);
      assert.deepEqual(await accessibility_problems(page), []);
    });
  });

  test("a toast shown over a dialog is drawn in the dialog's layer: readable, and its buttons work", async () => {
    await at_home({}, async (page) => {
      // A problem toast stays until its Got it; a dialog opened meanwhile must not cover it.
      await page.evaluate(() => window.__fake.queue("import_tool", { reject: { type: "noKey" } }));
      await page.getByRole("button", { name: en.importBtn, exact: true }).click();
      await page.getByRole("dialog").getByRole("button", { name: en.importBtn, exact: true }).click();
      const problem = page.locator(".toast").filter({ has: page.getByRole("alert") });
      await problem.getByText(`${en.eIo}. ${en.eIoB}`).waitFor();
      await page.getByRole("button", { name: en.guideBtn, exact: true }).first().click();
      const guide = page.getByRole("dialog", { name: en.guideT.replace("{t}", "Antigravity") });
      await guide.waitFor();
      await problem.getByRole("button", { name: en.gotit }).click({ timeout: 3000 });
      await problem.waitFor({ state: "detached" });
      assert.equal(await guide.isVisible(), true, "the dialog stays");

      // "Copied", shown while the guide is open, in the theme's toast colours and on top where it is drawn.
      await guide.getByRole("button", { name: en.copy }).click();
      const toast = page.locator(".toast").filter({ hasText: en.copied });
      await toast.waitFor();
      await page.waitForTimeout(300);
      const box = await toast.boundingBox();
      const centre = [box.x + box.width / 2, box.y + box.height / 2];
      assert.equal(await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest(".toast"), centre), true, "a hit test at its centre finds the toast");
      const colour = await pixel(page, box.x + 8, box.y + box.height / 2);
      const expected = await toast.evaluate((e) => getComputedStyle(e).backgroundColor);
      assert.equal(`rgb(${colour.join(", ")})`, expected, "drawn in its own colour, not dimmed by the backdrop");
      await screenshot(page, "toast-over-dialog-dark");
    }, { colorScheme: "dark" });
  });

  test("an import that no application takes says so; other refusals keep the general words", async () => {
    await at_home({}, async (page) => {
      const problem = page.locator(".toast").filter({ has: page.getByRole("alert") });
      for (const [rejection, text] of [
        [{ type: "refused" }, en.importNoApp.replace(/\{t\}/g, "Cherry Studio")],
        [{ type: "noKey" }, `${en.eIo}. ${en.eIoB}`],
      ]) {
        await page.evaluate((r) => window.__fake.queue("import_tool", { reject: r }), rejection);
        await page.getByRole("button", { name: en.importBtn, exact: true }).click();
        await page.getByRole("dialog").getByRole("button", { name: en.importBtn, exact: true }).click();
        assert.equal(await problem.getByRole("alert").textContent(), text, rejection.type);
        if (rejection.type === "refused") await screenshot(page, "import-no-application");
        await problem.getByRole("button", { name: en.gotit }).click();
        await problem.waitFor({ state: "detached" });
      }
    });
  });

  test("labels, buttons and headings cannot be selected; the key, models, paths and the guides' values can", async () => {
    const tools = all_tools({ cc: { connected: true, model: "claude-opus-4-1" } });
    await at_home({ tools }, async (page) => {
      /** The text a mouse drag across the element selects. */
      const drag_across = async (locator) => {
        await page.evaluate(() => getSelection().removeAllRanges());
        const box = await locator.boundingBox();
        await page.mouse.move(box.x + 1, box.y + Math.min(box.height / 2, 8));
        await page.mouse.down();
        await page.mouse.move(box.x + box.width - 1, box.y + box.height - Math.min(box.height / 2, 8), { steps: 5 });
        await page.mouse.up();
        return page.evaluate(() => getSelection().toString().trim());
      };
      assert.equal(await drag_across(page.getByRole("heading", { name: en.tools })), "", "a heading");
      assert.equal(await drag_across(page.locator(".home-summary")), "", "a line of text");
      assert.equal(await drag_across(page.locator(".section-label").first()), "", "a label");
      await page.getByRole("button", { name: "Claude Code", exact: true }).last().click();
      assert.equal(await drag_across(page.locator(".row-sub").first()), "", "a note");
      const path = "%USERPROFILE%\\.claude\\settings.json";
      assert.equal(await drag_across(page.locator(".files .paths")), path, "a file path");
      await page.getByRole("button", { name: en.settings, exact: true }).click();
      assert.equal(await drag_across(page.getByRole("heading", { name: en.settings })), "", "the page's title");
      // (A drag across a button would press it; the rule is read instead.)
      assert.equal(await page.getByRole("button", { name: en.chgKey }).evaluate((e) => getComputedStyle(e).userSelect), "none", "a button");
      assert.equal(await drag_across(page.getByText("cv-012…cdef")), "cv-012…cdef", "the masked key");
      await page.getByRole("button", { name: en.back }).click();
      await page.getByRole("button", { name: en.guideBtn, exact: true }).last().click();
      const guide = page.getByRole("dialog");
      assert.equal(await drag_across(guide.locator(".dialog-title")), "", "a dialog's title");
      assert.match(await drag_across(guide.locator(".dialog-body p").first()), /Provider ID calvedo/, "the guide's values");
      assert.equal(await drag_across(guide.locator(".address")), `${service_origin}/v1`, "the address");
      // The key field still selects and edits as a field does.
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: en.settings, exact: true }).click();
      await page.getByRole("button", { name: en.chgKey }).click();
      await page.getByLabel(en.keyL).fill("cv-typed-key");
      await page.getByLabel(en.keyL).press("Control+a");
      assert.equal(await page.getByLabel(en.keyL).evaluate((e) => [e.selectionStart, e.selectionEnd].join()), "0,12");
    });
  });

  test("the welcome screen holds still when the key error comes and goes, and fits 720 × 540 in every language", async () => {
    const languages = ["en", "hi", "es", "pt-BR", "ja", "fr", "ru", "de", "ko", "zh-HK", "zh-CN"];
    const fails = { bad: "kBad", off: "kOff", expired: "kExp", quota: "kQuota", denied: "kDenied", balance: "eBal", model: "eModel", net: ["eNet", "eNetB"], busy: ["eBusy", "eBusyB"] };
    const places = () =>
      page_of.evaluate(() => {
        const welcome = document.querySelector(".welcome");
        const at = (e) => (e ? Math.round(e.getBoundingClientRect().top) : null);
        return {
          scrolls: welcome.scrollHeight > welcome.clientHeight,
          places: [".welcome-logo", "#key", ".welcome-continue", ".welcome-nokey", ".welcome-steps"].map((s) => at(document.querySelector(s))),
        };
      });
    let page_of;
    for (const keychainError of [false, true]) {
      for (const lang of keychainError ? ["en", "ru"] : languages) {
        const texts = await dictionary(lang);
        // The longest words this language has for a refused key.
        const [fail] = Object.entries(fails)
          .map(([fail, keys]) => [fail, [keys].flat().map((k) => texts[k]).join(". ")])
          .sort((a, b) => b[1].length - a[1].length)[0];
        await with_program({ keychainError, bad_keys: { "cv-refused-key-000": fail } }, async (page) => {
          page_of = page;
          await page.evaluate((l) => localStorage.setItem("lang", l), lang);
          for (const [width, height] of [[720, 540], [900, 640]]) {
            await page.setViewportSize({ width, height });
            await page.reload();
            await page.locator("#key").waitFor();
            const calm = await places();
            await page.locator("#key").fill("cv-refused-key-000");
            await page.locator("#key").press("Enter");
            await page.locator("#key-error").waitFor();
            const shown = await places();
            const where = `${lang} ${width}×${height}${keychainError ? " keychain" : ""}`;
            assert.deepEqual(shown.places, calm.places, `${where}: nothing moves when the error shows`);
            assert.equal(shown.scrolls, false, `${where}: no scrolling with the error`);
            if (width === 720 && (lang === "ru" || lang === "es")) await screenshot(page, `welcome-error-${lang}-720${keychainError ? "-keychain" : ""}`);
          }
        });
      }
    }
  });
});

/** The colour the page shows at one point of the viewport, read from a screenshot. */
async function pixel(page, x, y) {
  const shot = await page.screenshot({ clip: { x: Math.round(x), y: Math.round(y), width: 1, height: 1 } });
  return page.evaluate(async (data) => {
    const picture = new Image();
    picture.src = `data:image/png;base64,${data}`;
    await picture.decode();
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 1;
    const context = canvas.getContext("2d");
    context.drawImage(picture, 0, 0);
    return [...context.getImageData(0, 0, 1, 1).data.slice(0, 3)];
  }, shot.toString("base64"));
}
