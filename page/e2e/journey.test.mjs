// The user's main journey through the page, against the stateful stand-in of the back end: first start
// without a key, through connecting, testing, restoring, changing the key, importing, the guides,
// restoring everything and uploading the logs, to removing the key again.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { all_tools, install_back_end, origin as service_origin, tool } from "./back_end_stand_in.mjs";
import { accessibility_problems, calls, dictionary, launch_browser, open_app, screenshot, serve_dist, wait_for_calls } from "./support.mjs";

let server;
let browser;
before(async () => {
  server = await serve_dist();
  browser = await launch_browser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const en = await dictionary("en");
const fail_texts = { bad: "kBad", off: "kOff", expired: "kExp", quota: "kQuota", denied: "kDenied" };

async function no_accessibility_problems(page, screen) {
  assert.deepEqual(await accessibility_problems(page), [], `accessibility of ${screen}`);
}

const tracked = async (page, name) => (await calls(page, "track")).filter((c) => c.args.name === name).map((c) => c.args.detail);

test("from the first start to a removed key", async () => {
  const tools = all_tools({ km: { installed: false }, ag: { installed: false } });
  const app = await open_app(
    browser,
    server.origin,
    (context) =>
      install_back_end(context, {
        tools,
        bad_keys: { "cv-disabled-0000": "off", "cv-expired-0000": "expired", "cv-limited-0000": "quota", "cv-denied-00000": "denied" },
      }),
    { clipboard: true },
  );
  const { page } = app;
  try {
    // ---- first start: the welcome screen and its key form ----
    await page.getByRole("heading", { name: en.welcome }).waitFor();
    const field = page.getByLabel(en.keyL);
    assert.equal(await field.getAttribute("placeholder"), "cv-…");
    assert.equal(await field.getAttribute("type"), "password");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "key", "the key field has the focus");
    const proceed = page.getByRole("button", { name: en.cont });
    await field.fill("   ");
    assert.equal(await proceed.isDisabled(), true, "blanks alone cannot be sent with the button");
    await page.getByRole("button", { name: en.show }).click();
    assert.equal(await field.getAttribute("type"), "text");
    await page.getByRole("button", { name: en.hide }).click();
    await no_accessibility_problems(page, "the welcome screen");

    // Every key failure, each sent with Enter, each shown on the form with the diagnostics button.
    const wrong = [
      ["  short  ", "bad"],
      ["cv-disabled-0000", "off"],
      ["cv-expired-0000", "expired"],
      ["cv-limited-0000", "quota"],
      ["cv-denied-00000", "denied"],
    ];
    for (const [typed, fail] of wrong) {
      await field.fill(typed);
      await field.press("Enter");
      await page.getByRole("alert").filter({ hasText: en[fail_texts[fail]] }).waitFor();
    }
    assert.deepEqual(
      (await calls(page, "check_key")).map((c) => c.args.input),
      wrong.map(([typed]) => typed),
      "the key goes exactly as typed",
    );
    assert.deepEqual(await tracked(page, "desktop_key_checked"), ["bad", "off", "expired", "quota", "denied"]);
    assert.equal((await calls(page, "save_key")).length, 0);
    assert.equal(await page.getByRole("button", { name: en.diagUploadLogs }).count(), 1);
    await screenshot(page, "welcome-key-error");

    await field.fill("cv-0123456789abcdef");
    await proceed.click();

    // ---- home with its groups ----
    await page.getByRole("heading", { name: en.tools }).waitFor();
    assert.equal((await calls(page, "save_key"))[0].args.input, "cv-0123456789abcdef");
    await page.getByText("$12.50").waitFor();
    const groups = await page.locator(".tool-group").evaluateAll((sections) =>
      sections.map((s) => [s.querySelector("h2").textContent, [...s.querySelectorAll(".row-name, .chip-name")].map((n) => n.textContent)]),
    );
    assert.deepEqual(groups, [
      [en.gReady, ["Claude Code", "Codex", "OpenCode", "Claude Desktop", "Gemini CLI"]],
      [en.gOther, ["Cherry Studio", "DeepSeek Harness"]],
      [en.gMissing, ["Kimi Code", "Antigravity"]],
    ]);
    assert.equal(await page.getByText("WorkBuddy").count(), 0);
    assert.equal(await page.getByText(en.summary.replace("{n}", "0")).count(), 1);
    assert.equal(await page.getByText(en.toast ?? "Change key ✓").count(), 0, "a first key brings no toast");
    await screenshot(page, "home");
    await no_accessibility_problems(page, "the home screen");

    // ---- connect Claude Code with a chosen model ----
    await page.getByRole("switch", { name: "Claude Code" }).click();
    const connect = page.getByRole("dialog", { name: en.connect.replace("{t}", "Claude Code") });
    await connect.waitFor();
    const picker = connect.getByLabel(en.model);
    assert.equal(await picker.inputValue(), "claude-sonnet-4-5", "the default model is preselected");
    assert.deepEqual(
      await picker.locator("optgroup").evaluateAll((g) => g.map((x) => x.label)),
      ["Claude", "GPT", "DeepSeek", "Kimi", "Gemini"],
    );
    assert.equal(await connect.getByText("%USERPROFILE%\\.claude\\settings.json").count(), 1);
    await no_accessibility_problems(page, "the connect dialog");
    await screenshot(page, "connect-dialog");
    await picker.selectOption("claude-opus-4-1");
    await connect.getByRole("button", { name: en.doConnect, exact: true }).click();

    await page.getByText(en.restart.replace("{t}", "Claude Code")).waitFor();
    assert.deepEqual((await calls(page, "connect"))[0].args, { tool: "cc", model: "claude-opus-4-1" });
    assert.equal(await page.getByRole("heading", { name: "Claude Code", level: 1 }).count(), 1);
    assert.equal(await page.getByRole("switch", { name: en.useBrand }).getAttribute("aria-checked"), "true");
    assert.equal(await page.getByLabel(en.model).inputValue(), "claude-opus-4-1");
    assert.equal(await page.getByText(en.filesOn).count(), 1);
    await screenshot(page, "detail-connected");
    await no_accessibility_problems(page, "the tool page");

    // ---- connection test: passed, then every kind of failure row ----
    const balance_asks = (await calls(page, "balance")).length;
    await page.getByRole("button", { name: en.runTest }).click();
    await page.getByText(en.ok, { exact: true }).waitFor();
    assert.deepEqual((await calls(page, "test"))[0].args, { tool: "cc", model: "claude-opus-4-1" });
    await wait_for_calls(page, "balance", balance_asks + 1);
    const rows = [
      [{ type: "api", fail: "bad" }, en.eAuth, en.eAuthB, [en.chgKey, en.diagUploadLogs]],
      [{ type: "api", fail: "expired" }, en.eAuth, en.kExp, [en.chgKey, en.diagUploadLogs]],
      [{ type: "api", fail: "balance" }, en.eBal, en.eBalB, [en.topup, en.diagUploadLogs]],
      [{ type: "api", fail: "model" }, en.eModel, en.eModelB, [en.diagUploadLogs]],
      [{ type: "api", fail: "net" }, en.eNet, en.eNetB, [en.retry, en.diagUploadLogs]],
      [{ type: "blocked" }, en.eBusy, en.eBusyB, [en.retry, en.diagUploadLogs]],
    ];
    for (const [rejection, title, body, buttons] of rows) {
      await page.evaluate((r) => window.__fake.queue("test", { reject: r }), rejection);
      await page.locator(".detail .row .btn", { hasText: /^(Test again|Run test)$/ }).click();
      const row = page.locator(".result-row[role=alert]");
      await row.getByText(body, { exact: true }).waitFor();
      assert.equal(await row.locator(".result-title").textContent(), title);
      assert.deepEqual(await row.getByRole("button").allInnerTexts(), buttons);
    }
    await screenshot(page, "detail-test-failed");
    assert.deepEqual(await tracked(page, "desktop_connection_tested"), ["cc:ok", "cc:bad", "cc:expired", "cc:balance", "cc:model", "cc:net", "cc:busy"]);

    // ---- change the model on the tool page ----
    await page.getByLabel(en.model).selectOption("claude-haiku-4-5");
    await page.getByText(en.changed.replace("{t}", "Claude Code")).waitFor();
    assert.deepEqual((await calls(page, "connect"))[1].args, { tool: "cc", model: "claude-haiku-4-5", updateModel: true });

    // ---- restore: nothing kept, then with changes of the user's own kept ----
    const restore_button = page.getByRole("button", { name: en.restore });
    await restore_button.click();
    const restore_dialog = page.getByRole("dialog", { name: en.restoreT.replace("{t}", "Claude Code") });
    await restore_dialog.getByRole("button", { name: en.restore }).click();
    await page.getByText(en.restored.replace("{t}", "Claude Code")).waitFor();
    assert.equal(await page.getByRole("switch", { name: en.useBrand }).getAttribute("aria-checked"), "false");

    await page.getByRole("switch", { name: en.useBrand }).click();
    await connect.getByRole("button", { name: en.doConnect, exact: true }).click();
    await page.getByText(en.restart.replace("{t}", "Claude Code")).waitFor();
    const kept = "%USERPROFILE%\\.claude\\settings.json → env.ANTHROPIC_SMALL_FAST_MODEL";
    await page.evaluate((k) => (window.__fake.state.kept_on_restore = { cc: [k] }), kept);
    await page.getByRole("switch", { name: en.useBrand }).click();
    await restore_dialog.getByRole("button", { name: en.restore }).click();
    const kept_dialog = page.getByRole("dialog", { name: en.keptT.replace("{n}", "1") });
    await kept_dialog.getByText(kept).waitFor();
    await screenshot(page, "kept-dialog");
    await kept_dialog.getByRole("button", { name: en.gotit }).click();
    assert.deepEqual(await tracked(page, "desktop_tool_restored"), ["cc:ok", "cc:ok"]);

    // ---- connect Codex from home ----
    await page.getByRole("button", { name: en.back }).click();
    await page.getByRole("switch", { name: "Codex" }).click();
    const codex = page.getByRole("dialog", { name: en.connect.replace("{t}", "Codex") });
    await codex.getByText(en.codexNote).waitFor();
    assert.equal(await codex.getByLabel(en.model).inputValue(), "gpt-5");
    await codex.getByRole("button", { name: en.doConnect, exact: true }).click();
    await page.getByText(en.restart.replace("{t}", "Codex")).waitFor();
    await page.getByRole("button", { name: en.back }).click();
    await page.getByText(en.summary.replace("{n}", "1")).waitFor();
    assert.equal(await page.locator(".tool-group", { hasText: en.gOn }).getByText("Codex").count(), 1);

    // ---- change the key from Settings: clean, then with a tool left on the old key ----
    await page.getByRole("button", { name: en.settings, exact: true }).click();
    await page.getByRole("heading", { name: en.settings }).waitFor();
    await screenshot(page, "settings");
    await no_accessibility_problems(page, "the settings screen");
    await page.getByRole("button", { name: en.chgKey }).click();
    const key_dialog = page.getByRole("dialog", { name: en.chgKey });
    await key_dialog.getByLabel(en.keyL).fill("cv-second-key-0000000");
    await no_accessibility_problems(page, "the change-key dialog");
    await key_dialog.getByRole("button", { name: en.chgKey }).click();
    await page.getByText(`${en.chgKey} ✓`).waitFor();
    assert.equal(await key_dialog.count(), 0);
    assert.equal(await page.getByRole("heading", { name: en.settings }).count(), 1, "stays on Settings");
    await page.getByText("cv-sec…0000").waitFor();

    // The next change must not be judged by this one's toast.
    await page.getByText(`${en.chgKey} ✓`).waitFor({ state: "detached" });
    const codex_failed = { tool: "cx", problem: { type: "file", error: { kind: "race" }, file: "%USERPROFILE%\\.codex\\config.toml" } };
    await page.evaluate((f) => window.__fake.queue("save_key", { run: true, value: [f] }), codex_failed);
    await page.getByRole("button", { name: en.chgKey }).click();
    await key_dialog.getByLabel(en.keyL).fill("cv-third-key-00000000");
    await key_dialog.getByLabel(en.keyL).press("Enter");
    const alert = page.getByRole("alert").filter({ hasText: en.partT.replace("{t}", "Codex") });
    await alert.waitFor();
    assert.equal(await page.getByRole("heading", { name: en.tools }).count(), 1, "goes home, where the alert is");
    assert.equal(await page.getByText(`${en.chgKey} ✓`).count(), 0, "no success is claimed");
    assert.match(await alert.innerText(), new RegExp(en.eRace));
    await screenshot(page, "home-partial-failure");
    await alert.getByRole("button", { name: en.retry }).click();
    await alert.waitFor({ state: "detached" });
    assert.equal((await calls(page, "retry_key")).length, 1);

    // ---- import into Cherry Studio ----
    await page.getByRole("button", { name: en.importBtn, exact: true }).click();
    const import_dialog = page.getByRole("dialog", { name: en.importT.replace("{t}", "Cherry Studio") });
    await import_dialog.getByRole("button", { name: en.importBtn, exact: true }).click();
    await page.getByText(en.imported.replace("{t}", "Cherry Studio")).waitFor();
    assert.deepEqual((await calls(page, "import_tool"))[0].args, { tool: "ch" });
    assert.equal(await page.evaluate(() => localStorage.getItem("imported-ch")), "1");

    // ---- the DeepSeek Harness guide and its copy button ----
    await page.getByRole("button", { name: en.guideBtn, exact: true }).click();
    const guide = page.getByRole("dialog", { name: en.guideT.replace("{t}", "DeepSeek Harness") });
    await guide.getByText(`${service_origin}/v1`, { exact: true }).waitFor();
    await no_accessibility_problems(page, "the guide dialog");
    await screenshot(page, "guide-dialog");
    await guide.getByRole("button", { name: en.copy }).click();
    await page.getByText(en.copied, { exact: true }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `${service_origin}/v1`);
    await guide.getByRole("button", { name: en.docs }).click();
    await guide.getByRole("button", { name: en.gotit }).click();
    assert.deepEqual((await calls(page, "open")).at(-1).args, { page: "docs-ds", lang: "en" });

    // ---- restore all: while it runs the dialog cannot be cancelled ----
    await page.getByRole("button", { name: en.settings, exact: true }).click();
    await page.getByRole("button", { name: en.all, exact: true }).click();
    const all_dialog = page.getByRole("dialog", { name: en.allT });
    await all_dialog.getByText(en.importNote).waitFor();
    await page.evaluate(() => window.__fake.queue("restore_all", { run: true, hold: true }));
    await all_dialog.getByRole("button", { name: en.all, exact: true }).click();
    await page.waitForFunction(() => window.__fake.holding("restore_all") === 1);
    assert.equal(await all_dialog.getByRole("button", { name: en.cancel }).isDisabled(), true);
    await page.keyboard.press("Escape");
    assert.equal(await all_dialog.isVisible(), true, "Escape does not close it while it runs");
    await page.evaluate(() => window.__fake.release("restore_all"));
    await page.getByText(`${en.all} ✓`).waitFor();
    assert.equal(await all_dialog.count(), 0);
    assert.deepEqual(await tracked(page, "desktop_tool_restored"), ["cc:ok", "cc:ok", "all:ok"]);

    // ---- diagnostics upload: received, then each refusal ----
    const diagnostics = page.getByRole("dialog", { name: en.diagUploadLogs });
    const upload_outcomes = [
      [null, en.diagUploaded],
      ["net", en.diagNet],
      ["tooMany", en.diagTooMany],
      ["tooLarge", en.diagTooLarge],
      ["server", en.diagServer],
      ["somethingNew", en.diagServer],
    ];
    for (const [word, text] of upload_outcomes) {
      if (word) await page.evaluate((w) => window.__fake.queue("upload_logs", { reject: w }), word);
      await page.getByRole("button", { name: en.diagUploadLogs }).click();
      await diagnostics.getByText(en.diagConsent).waitFor();
      await diagnostics.getByRole("button", { name: en.diagUpload, exact: true }).click();
      await diagnostics.getByText(text).waitFor();
      // The focus stays in the dialog, on the button that closes it.
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), en.gotit);
      if (!word) await screenshot(page, "diagnostics-uploaded");
      await page.keyboard.press("Enter");
      await diagnostics.waitFor({ state: "detached" });
    }
    assert.equal((await calls(page, "upload_logs")).length, upload_outcomes.length);

    // ---- remove the key: back to an empty welcome screen ----
    await page.getByRole("button", { name: en.discLong }).click();
    const remove = page.getByRole("dialog", { name: en.discT });
    await remove.getByText(en.importNote).waitFor();
    await no_accessibility_problems(page, "the remove-key dialog");
    await remove.getByRole("button", { name: en.disc, exact: true }).click();
    await page.getByRole("heading", { name: en.welcome }).waitFor();
    assert.equal(await page.getByLabel(en.keyL).inputValue(), "");
    assert.equal(await page.evaluate(() => window.__fake.state.key), null);
    assert.equal(await page.getByRole("alert").count(), 0);
  } finally {
    await app.close();
  }
});
