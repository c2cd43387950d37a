// The user's main journey in the real window, against the real back end, a fake of the service and the
// realistic configuration files of every tool in a temporary home, with the key in a real keyring: from the
// first start without a key, through wrong keys, connecting, testing, changing the model, restoring (with the
// files edited by hand in between, as users do), connecting Codex, changing the key, importing into Cherry
// Studio, the guide, restoring everything and uploading the logs, to removing the key again.
//
// What the window leaves in the tools' files is compared with what the command harness leaves on a copy of
// the same files after the same operations, and after each restore with the files the user started with.
// Every screen is photographed in both themes and both brands' looks into tests/window/test-results/.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmod, readFile, readdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { start_harness } from "./support/command_harness.mjs";
import { start_keyring } from "./support/keyring.mjs";
import { page_user, texts } from "./support/page_user.mjs";
import { changed_files, furnish_home, tool_paths, tool_tree } from "./support/tool_files.mjs";
import { app_identifier, make_home, start_display, start_fake_service, start_window, wait_until } from "./support/window.mjs";

const run_file = promisify(execFile);
const en = texts("en");
const fill = (text, values) => text.replace(/\{(\w)\}/g, (_, name) => values[name]);

const origin = "https://www.calvedo-api.io";
const first_key = "cv-journey-first-key-0123456789abcdef";
const second_key = "cv-journey-second-key-fedcba9876543210";
const models = ["claude-sonnet-4-5", "claude-opus-4-1", "claude-haiku-4-5", "gpt-5", "gpt-5-mini", "deepseek-chat", "kimi-k2", "gemini-2.5-pro"];

// Keys the service turns down, each with the answer it gives and the words the key form shows.
const describe = (title, body) => (body ? `${en[title]}. ${en[body]}` : en[title]);
const wrong_keys = [
  ["short", null, describe("kBad")],
  ["cv-journey-unknown-key-000000", { status: 401, body: { error: { message: "Invalid token" } } }, describe("kBad")],
  ["cv-journey-disabled-key-00000", { status: 401, body: { error: { message: "token status is unavailable" } } }, describe("kOff")],
  ["cv-journey-expired-key-000000", { status: 401, body: { error: { message: "token has expired" } } }, describe("kExp")],
  ["cv-journey-limited-key-000000", { status: 401, body: { error: { message: "token quota is exhausted" } } }, describe("kQuota")],
  ["cv-journey-denied-key-0000000", { status: 403, body: { error: { message: "forbidden" } } }, describe("kDenied")],
  ["cv-journey-offline-key-000000", "drop", describe("eNet", "eNetB")],
  ["cv-journey-busy-key-000000000", { status: 503, body: "upstream overloaded" }, describe("eBusy", "eBusyB")],
];
const every_key = [first_key, second_key, ...wrong_keys.map(([key]) => key).filter((key) => key.length > 8)];

let display;
let service;
let keyring;
let home;
let mirror;
let win;
let harness;
const opened_file = () => join(home.root, "opened.txt");

before(async () => {
  [display, service, keyring] = await Promise.all([start_display(), start_fake_service(), start_keyring()]);
  const bearer = (req) => (req.headers.authorization ?? "").replace(/^Bearer /, "");
  service.on("/v1/models", (req) => {
    const refusal = wrong_keys.find(([key]) => key === bearer(req))?.[1];
    if (refusal === "drop") {
      req.socket.destroy();
      return {};
    }
    if (refusal) return refusal;
    return { body: { object: "list", data: models.map((id) => ({ id, object: "model" })) } };
  });
  service.on("/v1/dashboard/billing/subscription", { body: { hard_limit_usd: 20, currency: "USD" } });
  service.on("/v1/dashboard/billing/usage", { body: { total_usage: 750 } });

  home = await make_home(display.display);
  mirror = await make_home(display.display);
  const installed = ["cc", "cx", "oc", "gm", "ch", "ds"];
  await Promise.all([furnish_home(home, installed), furnish_home(mirror, installed)]);
  // Links the program hands to the desktop land in a file instead of a browser or Cherry Studio.
  const recorder = join(home.root, "recorder.sh");
  await writeFile(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened_file()}'\n`);
  await chmod(recorder, 0o755);
  await home.register_handler(recorder, ["https", "http", "cherrystudio"]);
  home.env.DBUS_SESSION_BUS_ADDRESS = keyring.bus_address;
  harness = start_harness(mirror, service);
});

after(async () => {
  await win?.stop();
  await harness?.stop();
  await Promise.all([home?.remove(), mirror?.remove()]);
  await Promise.all([keyring?.stop(), service?.stop(), display?.stop()]);
});

const stored_key = () => keyring.lookup("target", `api-key.${app_identifier}`, "user", "api-key");
const read = (path) => readFile(path);
const records = async (h) => readdir(join(h.data_dir, "records")).catch(() => []);

/** The harness's copy of a tool's file after the same operations, next to the window's. */
async function same_as_harness(tool) {
  const [ours, theirs] = [tool_paths(home)[tool], tool_paths(mirror)[tool]];
  for (const [i, path] of ours.entries()) {
    const [a, b] = [await readFile(path, "utf8").catch(() => null), await readFile(theirs[i], "utf8").catch(() => null)];
    assert.equal(a, b, `${path} as the harness left it`);
  }
}

async function harness_ok(cmd, args) {
  const answer = await harness.call(cmd, args);
  assert.ok("ok" in answer, `harness ${cmd}: ${JSON.stringify(answer)}`);
  return answer.ok;
}

/** The same hand edit in the window's home and the harness's: text replaced in place, as in an editor. */
async function edit_by_hand(tool, replacements) {
  for (const h of [home, mirror]) {
    const path = tool_paths(h)[tool][0];
    let text = await readFile(path, "utf8");
    for (const [from, to] of replacements) {
      assert.ok(text.includes(from), `${from} in ${path}`);
      text = text.replace(from, to);
    }
    await writeFile(path, text);
  }
}

// Inside the suite's ctest time limit, so that a wait that never ends is reported with the laps so far.
test("from the first start to a removed key, in the real window", { timeout: 240_000 }, async (t) => {
  const started = Date.now();
  const lap = (what) => t.diagnostic(`${what}: ${((Date.now() - started) / 1000).toFixed(1)} s`);
  const fixtures = await tool_tree(home);

  win = await start_window({ display, service, home, keystore: null });
  const page = page_user(win.driver, display.display);
  lap("window open");

  // ---- first start: the welcome screen ----
  await page.heading(en.welcome);
  assert.equal(await stored_key(), null);
  await page.screenshot("welcome");

  // ---- every kind of wrong key, each sent with Enter and shown on the form ----
  const field = await win.driver.executeScript("return document.getElementById('key')");
  for (const [typed, , shown] of wrong_keys) {
    const asked = service.requests_to("/v1/models").length;
    await page.type(field, typed);
    await page.press_enter(field);
    await wait_until(async () => (await win.driver.executeScript("return document.getElementById('key-error')?.textContent")) === shown, `"${shown}" for ${typed}`);
    if (typed === "short") assert.equal(service.requests_to("/v1/models").length, asked, "a key of the wrong shape is not sent");
    else assert.equal(service.requests_to("/v1/models").at(-1).headers.authorization, `Bearer ${typed}`);
  }
  assert.equal(await stored_key(), null, "no wrong key is stored");
  await page.screenshot("welcome-key-refused");
  lap("wrong keys");

  // ---- the good key: stored in the keyring, and the home page with its groups ----
  await page.type(field, first_key);
  await page.click_button(en.cont);
  await page.heading(en.tools);
  assert.equal(await stored_key(), first_key);
  await harness_ok("save_key", { input: first_key });
  await harness_ok("models");
  await page.text("$12.50");
  const groups = () =>
    win.driver.executeScript(
      "return [...document.querySelectorAll('.tool-group')].map((s) => [s.querySelector('h2').textContent, [...s.querySelectorAll('.row-name, .chip-name')].map((n) => n.textContent)])",
    );
  await wait_until(async () => (await groups()).length === 3, "three groups");
  assert.deepEqual(await groups(), [
    [en.gReady, ["Claude Code", "Codex", "OpenCode", "Gemini CLI"]],
    [en.gOther, ["Cherry Studio", "DeepSeek Harness"]],
    [en.gMissing, ["Claude Desktop", "Kimi Code", "Antigravity"]],
  ]);
  await page.screenshot("home");
  lap("home");

  // ---- connect Claude Code with a model of the user's choice ----
  const cc_title = fill(en.connect, { t: "Claude Code" });
  await (await page.switch_("Claude Code")).click();
  await page.dialog(cc_title);
  const dialog_picker = await page.select(en.model, cc_title);
  assert.equal(await dialog_picker.getAttribute("value"), "claude-sonnet-4-5", "the default model is chosen");
  await page.pick(dialog_picker, "claude-opus-4-1");
  await page.screenshot("connect-dialog");
  await page.click_button(en.doConnect, cc_title);
  await page.text(fill(en.restart, { t: "Claude Code" }));
  await harness_ok("connect", { tool: "cc", model: "claude-opus-4-1" });
  await same_as_harness("cc");
  const settings = JSON.parse(await readFile(tool_paths(home).cc[0], "utf8"));
  const fixture_settings = JSON.parse(fixtures.get(".claude/settings.json").toString());
  // What the catalog writes into Claude Code's settings, by its table, over the user's own values.
  const catalog_env = {
    ANTHROPIC_BASE_URL: origin,
    ANTHROPIC_AUTH_TOKEN: first_key,
    ANTHROPIC_API_KEY: "",
    ANTHROPIC_MODEL: "claude-opus-4-1",
    ANTHROPIC_DEFAULT_OPUS_MODEL: "claude-opus-4-1",
    ANTHROPIC_DEFAULT_SONNET_MODEL: "claude-sonnet-4-5",
    ANTHROPIC_DEFAULT_HAIKU_MODEL: "claude-haiku-4-5",
  };
  const { CLAUDE_CODE_USE_BEDROCK: _bedrock, ...user_env } = fixture_settings.env;
  assert.deepEqual(settings.env, { ...user_env, ...catalog_env });
  assert.equal("apiKeyHelper" in settings, false);
  const { env: _env, apiKeyHelper: _helper, ...own } = fixture_settings;
  for (const [name, value] of Object.entries(own)) assert.deepEqual(settings[name], value, `the user's ${name} stays`);
  assert.equal(await (await page.switch_(en.useBrand)).getAttribute("aria-checked"), "true");
  await page.screenshot("tool-connected");
  lap("connect Claude Code");

  // ---- the connection test: passed, then refused for want of balance ----
  let probe = { body: { id: "msg_1", type: "message", content: [{ type: "text", text: "ok" }] } };
  service.on("/v1/messages", () => probe);
  await page.click_button(en.runTest);
  await page.text(en.okNote);
  const sent = service.requests_to("/v1/messages").at(-1);
  assert.equal(sent.headers.authorization, `Bearer ${first_key}`);
  assert.equal(JSON.parse(sent.body).model, "claude-opus-4-1");
  await page.screenshot("test-passed");
  probe = { status: 402, body: { error: { message: "insufficient_user_quota" } } };
  await page.click_button(en.again);
  await page.text(en.eBalB);
  await page.button(en.topup);
  await page.screenshot("test-failed");
  lap("tests");

  // ---- a new model from the tool page ----
  await page.pick(await page.select(en.model), "claude-sonnet-4-5");
  await page.text(fill(en.changed, { t: "Claude Code" }));
  await harness_ok("connect", { tool: "cc", model: "claude-sonnet-4-5", updateModel: true });
  await same_as_harness("cc");
  lap("model change");

  // ---- restore with nothing changed by hand: the user's own file comes back byte for byte ----
  const restore_title = fill(en.restoreT, { t: "Claude Code" });
  await page.click_button(en.restore);
  await page.dialog(restore_title);
  await page.screenshot("restore-dialog");
  await page.click_button(en.restore, restore_title);
  await page.toast(fill(en.restored, { t: "Claude Code" }));
  await harness_ok("restore", { tool: "cc" });
  assert.deepEqual(changed_files(fixtures, await tool_tree(home)), [], "every file as it was");
  assert.deepEqual(await records(home), []);
  lap("restore");

  // ---- connect again, then the user edits the file by hand: a setting of their own, and the address,
  // which they point at their company's gateway; a restore keeps both and lists the address ----
  await (await page.switch_(en.useBrand)).click();
  await page.dialog(cc_title);
  const again_model = await (await page.select(en.model, cc_title)).getAttribute("value");
  await page.click_button(en.doConnect, cc_title);
  await page.text(fill(en.restart, { t: "Claude Code" }));
  await harness_ok("connect", { tool: "cc", model: again_model });
  await same_as_harness("cc");
  const gateway = "https://llm-gateway.corp.example";
  await edit_by_hand("cc", [
    ['"cleanupPeriodDays": 45', '"cleanupPeriodDays": 30'],
    [`"ANTHROPIC_BASE_URL": "${origin}"`, `"ANTHROPIC_BASE_URL": "${gateway}"`],
  ]);
  // Back home, a new scan shows what changed behind the program's back.
  await page.click_button(en.back);
  await page.click_button(en.rescan);
  await page.text(en.eDrift);
  await page.screenshot("home-changed-by-hand");
  await page.click_button("Claude Code"); // the chevron: the switch of a changed tool would reconnect
  await page.text(fill(en.eDriftB, { t: "Claude Code" }));
  await page.screenshot("tool-changed-by-hand");
  await page.click_button(en.restore);
  await page.click_button(en.restore, restore_title);
  const kept_title = fill(en.keptT, { n: 1 });
  await page.dialog(kept_title);
  const kept_entry = "~/.claude/settings.json → env.ANTHROPIC_BASE_URL";
  await page.text(kept_entry, { within: kept_title });
  await page.screenshot("kept-dialog");
  await page.click_button(en.gotit, kept_title);
  await page.no_dialog(kept_title);
  assert.deepEqual(await harness_ok("restore", { tool: "cc" }), [kept_entry]);
  await same_as_harness("cc");
  const kept = JSON.parse(await readFile(tool_paths(home).cc[0], "utf8"));
  assert.equal(kept.cleanupPeriodDays, 30);
  assert.equal(kept.env.ANTHROPIC_BASE_URL, gateway);
  assert.deepEqual({ ...kept, cleanupPeriodDays: 45, env: { ...kept.env, ANTHROPIC_BASE_URL: undefined } }, { ...fixture_settings, env: { ...fixture_settings.env, ANTHROPIC_BASE_URL: undefined } });
  const after_kept = await tool_tree(home);
  lap("restore with a kept change");

  // ---- connect Codex from the home page ----
  await page.click_button(en.back);
  const cx_title = fill(en.connect, { t: "Codex" });
  await (await page.switch_("Codex")).click();
  await page.dialog(cx_title);
  await page.text(en.codexNote, { within: cx_title });
  const cx_model = await (await page.select(en.model, cx_title)).getAttribute("value");
  await page.click_button(en.doConnect, cx_title);
  await page.text(fill(en.restart, { t: "Codex" }));
  await harness_ok("connect", { tool: "cx", model: cx_model });
  await same_as_harness("cx");
  const codex_connected = await readFile(tool_paths(home).cx[0], "utf8");
  assert.ok(codex_connected.includes(`experimental_bearer_token = "${first_key}"`));
  await page.click_button(en.back);
  await page.text(fill(en.summary, { n: 1 }));
  await page.screenshot("home-connected");
  lap("connect Codex");

  // ---- a new key from Settings: the keyring and the connected tool follow ----
  await page.click_button(en.settings);
  await page.heading(en.settings);
  await page.screenshot("settings");
  await page.click_button(en.dark);
  await wait_until(async () => (await page.theme()) === "dark", "the dark theme");
  await page.click_button(en.light);
  await wait_until(async () => (await page.theme()) === "light", "the light theme");
  await page.click_button(en.chgKey);
  const key_dialog = await page.dialog(en.chgKey);
  const new_field = await key_dialog.findElement({ css: "input" });
  await page.type(new_field, second_key);
  await page.screenshot("change-key-dialog");
  await page.click_button(en.chgKey, en.chgKey);
  await page.toast(`${en.chgKey} ✓`);
  await page.no_dialog(en.chgKey);
  await page.text(`${second_key.slice(0, 6)}…${second_key.slice(-4)}`);
  assert.equal(await stored_key(), second_key);
  assert.deepEqual(await harness_ok("save_key", { input: second_key }), []);
  await same_as_harness("cx");
  assert.equal(await readFile(tool_paths(home).cx[0], "utf8"), codex_connected.replace(first_key, second_key), "only the key changed");
  lap("change key");

  // ---- import into Cherry Studio through its link, which the desktop hands to the registered program ----
  await page.click_button(en.back);
  const import_title = fill(en.importT, { t: "Cherry Studio" });
  await page.click_button(en.importBtn);
  await page.dialog(import_title);
  await page.screenshot("import-dialog");
  await page.click_button(en.importBtn, import_title);
  await page.toast(fill(en.imported, { t: "Cherry Studio" }));
  const link = await wait_until(async () => (await readFile(opened_file(), "utf8").catch(() => "")).split("\n").find((l) => l.startsWith("cherrystudio:")), "the import link");
  const data = new URL(link).searchParams.get("data");
  assert.deepEqual(JSON.parse(Buffer.from(data, "base64").toString()), { id: "calvedo", name: "Calvedo", type: "openai", baseUrl: origin, apiKey: second_key });
  lap("import");

  // ---- the DeepSeek Harness guide: its address goes to the desktop's clipboard ----
  const guide_title = fill(en.guideT, { t: "DeepSeek Harness" });
  await page.click_button(en.guideBtn);
  await page.dialog(guide_title);
  await page.text(`${origin}/v1`, { within: guide_title });
  await page.screenshot("guide-dialog");
  await page.click_button(en.copy, guide_title);
  await page.toast(en.copied);
  const clipboard = await run_file("xclip", ["-o", "-selection", "clipboard"], { env: { ...process.env, DISPLAY: display.display } });
  assert.equal(clipboard.stdout, `${origin}/v1`);
  await page.click_button(en.gotit, guide_title);
  await page.no_dialog(guide_title);
  lap("guide");

  // ---- restore everything: every tool file is as the user left it ----
  await page.click_button(en.settings);
  await page.click_button(en.all);
  await page.dialog(en.allT);
  await page.text(en.importNote, { within: en.allT });
  await page.screenshot("restore-all-dialog");
  await page.click_button(en.all, en.allT);
  await page.toast(`${en.all} ✓`);
  assert.deepEqual(changed_files(after_kept, await tool_tree(home)), [], "every file as before Codex was connected");
  assert.deepEqual(changed_files(fixtures, await tool_tree(home)), [".claude/settings.json"], "only the hand-edited file differs from the start");
  assert.deepEqual(await records(home), []);
  lap("restore all");

  // ---- upload the diagnostic logs: received; a second one right after is refused by the program itself ----
  const upload_title = en.diagUploadLogs;
  service.on("/api/desktop/logs", { body: { success: true, data: { code: "R-2048" } } });
  await page.click_button(en.diagUploadLogs);
  await page.dialog(upload_title);
  await page.text(en.diagConsent.slice(0, 30), { within: upload_title });
  await page.screenshot("diagnostics-dialog");
  await page.click_button(en.diagUpload, upload_title);
  await page.text(en.diagUploaded, { within: upload_title });
  await page.screenshot("diagnostics-uploaded");
  await page.click_button(en.gotit, upload_title);
  await page.no_dialog(upload_title);
  await page.click_button(en.diagUploadLogs);
  await page.click_button(en.diagUpload, upload_title);
  await page.text(en.diagTooMany, { within: upload_title });
  await page.click_button(en.gotit, upload_title);
  const uploads = service.requests_to("/api/desktop/logs");
  assert.equal(uploads.length, 1, "the refused upload asks nothing of the service");
  const uploaded_log = JSON.parse(uploads[0].body).log;
  assert.match(uploaded_log, / key_save /);
  for (const key of every_key) assert.ok(!uploaded_log.includes(key), `${key} in the uploaded log`);
  lap("upload");

  // ---- remove the key: back to an empty welcome screen, nothing left in the keyring ----
  await page.click_button(en.discLong);
  await page.dialog(en.discT);
  await page.screenshot("remove-key-dialog");
  await page.click_button(en.disc, en.discT);
  await page.heading(en.welcome);
  assert.equal(await win.driver.executeScript("return document.getElementById('key').value"), "");
  assert.equal(await stored_key(), null);
  await page.screenshot("welcome-again");
  lap("remove key");

  // ---- no key in the log, nor anywhere else in the home ----
  const log = (await home.log_lines()).join("\n");
  assert.match(log, / connect .*tool=cc/);
  for (const key of every_key) assert.ok(!log.includes(key), `${key} in the log`);
  const { stdout: holders } = await run_file("grep", ["-rlF", ...every_key.flatMap((key) => ["-e", key]), home.root]).catch((error) => error);
  assert.deepEqual((holders ?? "").split("\n").filter(Boolean), [], "files holding a key");
  lap("done");
});
