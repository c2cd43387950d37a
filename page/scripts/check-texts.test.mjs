// Run with: node --test page/scripts/*.test.mjs
// Each case breaks one rule in a copy of the real dictionaries and expects the
// checker to name the broken text.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { checkDictionaries, checkGivenRows, loadTexts } from "./check-texts.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const textsDir = join(here, "..", "src", "texts");
const sameAsEnglish = JSON.parse(readFileSync(join(here, "same-as-english.json"), "utf8"));

function realTexts() {
  const { en, dictionaries, failures } = loadTexts(textsDir);
  assert.deepEqual(failures, []);
  return { en, dictionaries: structuredClone(dictionaries) };
}

function withoutKey(dictionary, key) {
  const copy = { ...dictionary };
  delete copy[key];
  return copy;
}

test("the committed dictionaries pass", () => {
  const { en, dictionaries } = realTexts();
  assert.deepEqual(checkDictionaries(en, dictionaries, sameAsEnglish), []);
});

test("each broken rule is reported with its language and key", async (t) => {
  const cases = [
    ["missing key", (d) => { d.ja = withoutKey(d.ja, "retry"); }, "ja: missing keys retry"],
    ["extra key", (d) => { d.fr.retryLater = "Plus tard"; }, "fr: keys English lacks retryLater"],
    ["keys out of order", (d) => { const { lang, ...rest } = d.de; d.de = { lang, ...rest }; }, "de: key order differs from English at lang"],
    ["placeholder dropped", (d) => { d.ru.connect = "Подключить"; }, "ru.connect: placeholders"],
    ["placeholder renamed", (d) => { d.es.upd = "Versión {n} disponible"; }, "es.upd: placeholders"],
    ["placeholder doubled", (d) => { d.ko.partFail = "{t} {t} 복원 실패"; }, "ko.partFail: placeholders"],
    ["placeholder added", (d) => { d["pt-BR"].later = "Mais tarde {t}"; }, "pt-BR.later: placeholders"],
    ["brand dropped", (d) => { d.ko.welcome = "환영합니다"; }, "ko.welcome: must name Calvedo"],
    ["brand added", (d) => { d["pt-BR"].zero = "Seu saldo no Calvedo é 0."; }, "pt-BR.zero: must not name Calvedo"],
    ["brand in eOtherB outside zh-CN", (d) => { d.hi.eOtherB = "Calvedo " + d.hi.eOtherB; }, "hi.eOtherB: must not name Calvedo"],
    ["zh-CN eOtherB without brand", (d) => { d["zh-CN"].eOtherB = "正在使用 {h}。"; }, "zh-CN.eOtherB: must name Calvedo"],
    ["provider id capitalised", (d) => { d.fr.dsGuide = d.fr.dsGuide.replace("ID : calvedo", "ID : Calvedo"); }, "fr.dsGuide: must hold the id calvedo"],
    ["provider id elsewhere", (d) => { d.de.agGuide += " (calvedo)"; }, "de.agGuide: must not hold the id calvedo"],
    ["brand spelled otherwise", (d) => { d.ja.tag = d.ja.tag.replace("Calvedo", "CALVEDO"); }, 'ja.tag: brand spelled "CALVEDO"'],
    ["English brand dropped", (d, en) => { en.eNet = "Can’t reach the service"; }, "en.eNet: must name Calvedo"],
    ["empty text", (d) => { d["zh-HK"].cancel = "  "; }, "zh-HK.cancel: empty text"],
    ["text with outer blanks", (d) => { d.ko.back = " 뒤로"; }, "ko.back: blank at the start or end"],
    ["English fallback", (d) => { d.ru.cancel = "Cancel"; }, "ru.cancel: same as English"],
    ["English fallback in other case", (d) => { d.ja.keyL = "API KEY"; }, "ja.keyL: same as English"],
    ["allowed English text now translated", (d) => { d.de.sys = "Systemstandard"; }, "de.sys: listed as same as English but is translated"],
    ["straight apostrophe", (d) => { d.fr.noKey = "Pas encore d'API ?"; }, "fr.noKey: straight apostrophe"],
    ["three dots", (d) => { d.es.loading = "Cargando..."; }, "es.loading: three dots"],
    ["dictionary missing", (d) => { delete d.hi; }, "hi: dictionary missing"],
  ];
  for (const [name, breakIt, expected] of cases) {
    await t.test(name, () => {
      const { en, dictionaries } = realTexts();
      breakIt(dictionaries, en);
      const failures = checkDictionaries(en, dictionaries, sameAsEnglish);
      assert.ok(failures.some((f) => f.startsWith(expected)), `expected "${expected}" in:\n${failures.join("\n")}`);
    });
  }
});

function scratchCopy() {
  const dir = mkdtempSync(join(tmpdir(), "check-"));
  cpSync(textsDir, dir, { recursive: true });
  return dir;
}

test("files that are not canonical JSON are reported", () => {
  const dir = scratchCopy();
  try {
    writeFileSync(join(dir, "ko.json"), JSON.stringify(JSON.parse(readFileSync(join(dir, "ko.json"), "utf8"))));
    writeFileSync(join(dir, "ru.json"), "{ \"lang\": ");
    const { failures } = loadTexts(dir);
    assert.ok(failures.some((f) => f.startsWith("ko.json: not laid out")), failures.join("\n"));
    assert.ok(failures.some((f) => f.startsWith("ru.json: invalid JSON")), failures.join("\n"));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// A texts document built from the committed English texts plus the rows given.
function documentFor(en, rows) {
  const english = Object.entries(en).map(([key, text]) => `| \`${key}\` | "${text}" |`);
  const given = rows.map(([key, lang, text]) => `| \`${key}\` | ${lang} | "${text}" |`);
  return ["| key | English text |", "|---|---|", ...english, "",
    "| key | language | text |", "|---|---|---|", ...given, ""].join("\n");
}

test("given rows must match the dictionaries", async (t) => {
  const { en, dictionaries } = realTexts();
  const dir = mkdtempSync(join(tmpdir(), "doc-"));
  const run = (name, document, expected) => t.test(name, () => {
    const file = join(dir, `${name}.md`);
    writeFileSync(file, document);
    const failures = checkGivenRows(file, textsDir);
    if (expected === null) assert.deepEqual(failures, []);
    else assert.ok(failures.some((f) => f.startsWith(expected)), failures.join("\n"));
  });
  try {
    await run("matching", documentFor(en, [["connect", "de", dictionaries.de.connect]]), null);
    await run("row differs", documentFor(en, [["connect", "de", "Verbinde {t}"]]), "de.connect: differs from the texts document");
    await run("English differs", documentFor({ ...en, cancel: "Abort" }, [["connect", "de", dictionaries.de.connect]]), "en.json differs");
    await run("no rows", documentFor(en, []), "extract-texts failed");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("the command exits non-zero on a failure", () => {
  const dir = scratchCopy();
  const script = join(here, "check-texts.mjs");
  try {
    execFileSync(process.execPath, [script, "--texts", dir], { stdio: "pipe" });
    const es = JSON.parse(readFileSync(join(dir, "es.json"), "utf8"));
    es.restart = "Conectado. Reinicia";
    writeFileSync(join(dir, "es.json"), JSON.stringify(es, null, 2) + "\n");
    assert.throws(
      () => execFileSync(process.execPath, [script, "--texts", dir], { stdio: "pipe" }),
      (error) => error.status === 1 && String(error.stderr).includes("es.restart: placeholders"),
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
