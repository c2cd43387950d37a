#!/usr/bin/env node
// Checks the page's dictionaries against en.json and the rules every
// translation must keep, so a broken dictionary fails here rather than as a
// missing placeholder or a wrong brand on a user's screen.
//
//   node page/scripts/check-texts.mjs [texts-document.md] [--texts <dir>]
//
// With the texts document, it also re-runs extract-texts.mjs into a temporary
// folder and requires every row the document gives to match the files.
// Exit code 0 when everything passes, 1 on any failure, 2 on bad usage.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

export const LANGUAGES = ["hi", "es", "pt-BR", "ja", "fr", "ru", "de", "ko", "zh-HK", "zh-CN"];

// translate_branded swaps these for the active brand, so the brand must stand
// in exactly these texts in every language or a rebranded build leaks it.
export const BRAND_NAME = "Calvedo";
export const BRAND_ID = "calvedo";
export const BRAND_KEYS = [
  "welcome", "tag", "useBrand", "keyNote", "eNet", "useCV", "eDriftB",
  "eKeychainB", "updB", "importB", "guideT", "agGuide", "dsGuide", "newModelsB",
];
// zh-CN's text for another service names the brand the user can switch to.
export const EXTRA_BRAND_KEYS = { "zh-CN": ["eOtherB"] };
export const BRAND_ID_KEYS = ["dsGuide"];

const PLACEHOLDER = /\{\w\}/g;

export function placeholders(text) {
  return (text.match(PLACEHOLDER) ?? []).sort();
}

export function serialize(dictionary) {
  return JSON.stringify(dictionary, null, 2) + "\n";
}

function sameList(a, b) {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

// Every case-insensitive spelling of the brand other than the two exact forms
// is a fault wherever it stands.
function brandSpellings(text) {
  return text.match(new RegExp(BRAND_ID, "gi")) ?? [];
}

function checkBrand(lang, dictionary, failures) {
  const nameKeys = new Set([...BRAND_KEYS, ...(EXTRA_BRAND_KEYS[lang] ?? [])]);
  for (const [key, text] of Object.entries(dictionary)) {
    const spellings = brandSpellings(text);
    const hasName = spellings.includes(BRAND_NAME);
    const hasId = spellings.includes(BRAND_ID);
    for (const odd of spellings.filter((s) => s !== BRAND_NAME && s !== BRAND_ID)) {
      failures.push(`${lang}.${key}: brand spelled "${odd}"`);
    }
    if (nameKeys.has(key) && !hasName) failures.push(`${lang}.${key}: must name ${BRAND_NAME}`);
    if (!nameKeys.has(key) && hasName) failures.push(`${lang}.${key}: must not name ${BRAND_NAME}`);
    if (BRAND_ID_KEYS.includes(key) && !hasId) failures.push(`${lang}.${key}: must hold the id ${BRAND_ID}`);
    if (!BRAND_ID_KEYS.includes(key) && hasId) failures.push(`${lang}.${key}: must not hold the id ${BRAND_ID}`);
  }
}

function checkText(lang, key, text, failures) {
  if (typeof text !== "string" || text.trim() === "") {
    failures.push(`${lang}.${key}: empty text`);
    return false;
  }
  if (text !== text.trim()) failures.push(`${lang}.${key}: blank at the start or end`);
  // The English texts use the typographic apostrophe and ellipsis; a straight
  // one in a translation is a sign of hand-typed or pasted text.
  if (text.includes("'")) failures.push(`${lang}.${key}: straight apostrophe (use ’)`);
  if (text.includes("...")) failures.push(`${lang}.${key}: three dots (use …)`);
  return true;
}

// en: the English dictionary; dictionaries: { lang: dictionary };
// sameAsEnglish: { lang: { key: reason } } for texts allowed to read like English.
export function checkDictionaries(en, dictionaries, sameAsEnglish) {
  const failures = [];
  const englishKeys = Object.keys(en);
  for (const [key, text] of Object.entries(en)) checkText("en", key, text, failures);
  checkBrand("en", en, failures);

  for (const lang of LANGUAGES) {
    const dictionary = dictionaries[lang];
    if (!dictionary) {
      failures.push(`${lang}: dictionary missing`);
      continue;
    }
    const keys = Object.keys(dictionary);
    const missing = englishKeys.filter((key) => !(key in dictionary));
    const extra = keys.filter((key) => !(key in en));
    if (missing.length) failures.push(`${lang}: missing keys ${missing.join(", ")}`);
    if (extra.length) failures.push(`${lang}: keys English lacks ${extra.join(", ")}`);
    if (!missing.length && !extra.length && !sameList(keys, englishKeys)) {
      const at = keys.findIndex((key, i) => key !== englishKeys[i]);
      failures.push(`${lang}: key order differs from English at ${keys[at]} (English has ${englishKeys[at]})`);
    }

    const allowed = sameAsEnglish[lang] ?? {};
    for (const key of englishKeys) {
      if (!(key in dictionary)) continue;
      const text = dictionary[key];
      if (!checkText(lang, key, text, failures)) continue;
      if (!sameList(placeholders(text), placeholders(en[key]))) {
        failures.push(`${lang}.${key}: placeholders [${placeholders(text)}] differ from English [${placeholders(en[key])}]`);
      }
      const readsLikeEnglish = text.toLowerCase() === en[key].toLowerCase();
      if (readsLikeEnglish && !(key in allowed)) failures.push(`${lang}.${key}: same as English ("${text}")`);
      if (!readsLikeEnglish && key in allowed) failures.push(`${lang}.${key}: listed as same as English but is translated`);
    }
    for (const key of Object.keys(allowed)) {
      if (!(key in en)) failures.push(`${lang}.${key}: same-as-English entry for a key English lacks`);
    }
    checkBrand(lang, dictionary, failures);
  }
  return failures;
}

// Re-extracts the texts document into a scratch folder: en.json must match
// byte for byte and every given row must match the dictionary's text.
export function checkGivenRows(documentPath, textsDir) {
  const failures = [];
  const scratch = mkdtempSync(join(tmpdir(), "texts-"));
  try {
    try {
      execFileSync(process.execPath, [join(here, "extract-texts.mjs"), documentPath, scratch], { stdio: "pipe" });
    } catch (error) {
      return [`extract-texts failed: ${String(error.stderr ?? error.message).trim()}`];
    }
    if (readFileSync(join(scratch, "en.json"), "utf8") !== readFileSync(join(textsDir, "en.json"), "utf8")) {
      failures.push("en.json differs from the texts document");
    }
    let count = 0;
    for (const lang of LANGUAGES) {
      const given = JSON.parse(readFileSync(join(scratch, `${lang}.json`), "utf8"));
      const actual = JSON.parse(readFileSync(join(textsDir, `${lang}.json`), "utf8"));
      for (const [key, text] of Object.entries(given)) {
        count++;
        if (actual[key] !== text) failures.push(`${lang}.${key}: differs from the texts document`);
      }
    }
    if (count === 0) failures.push("the texts document gives no rows for the other languages");
    return failures;
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

export function loadTexts(textsDir) {
  const failures = [];
  const read = (lang) => {
    const file = join(textsDir, `${lang}.json`);
    let raw;
    try {
      raw = readFileSync(file, "utf8");
    } catch {
      failures.push(`${lang}.json: cannot be read`);
      return undefined;
    }
    try {
      const parsed = JSON.parse(raw);
      // One canonical layout keeps the extractor's rewrites diff-free.
      if (raw !== serialize(parsed)) failures.push(`${lang}.json: not laid out as 2-space JSON with a final newline`);
      return parsed;
    } catch (error) {
      failures.push(`${lang}.json: invalid JSON (${error.message})`);
      return undefined;
    }
  };
  const en = read("en");
  const dictionaries = Object.fromEntries(LANGUAGES.map((lang) => [lang, read(lang)]));
  return { en, dictionaries, failures };
}

function main(argv) {
  let textsDir = join(here, "..", "src", "texts");
  let documentPath;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--texts" && argv[i + 1]) textsDir = resolve(argv[++i]);
    else if (!argv[i].startsWith("--") && !documentPath) documentPath = resolve(argv[i]);
    else {
      console.error("usage: check-texts.mjs [texts-document.md] [--texts <dir>]");
      return 2;
    }
  }
  const sameAsEnglish = JSON.parse(readFileSync(join(here, "same-as-english.json"), "utf8"));
  const { en, dictionaries, failures } = loadTexts(textsDir);
  if (en) failures.push(...checkDictionaries(en, dictionaries, sameAsEnglish));
  if (documentPath) failures.push(...checkGivenRows(documentPath, textsDir));

  console.log(`texts: ${textsDir}`);
  if (en) console.log(`keys: ${Object.keys(en).length} in en and each of ${LANGUAGES.join(", ")}`);
  console.log("texts allowed to read as in English:");
  for (const [lang, entries] of Object.entries(sameAsEnglish)) {
    for (const [key, reason] of Object.entries(entries)) console.log(`  ${lang}.${key}: ${reason}`);
  }
  if (!documentPath) console.log("given rows: SKIPPED (pass the texts document to compare them)");
  if (failures.length) {
    console.error(`\n${failures.length} failure(s):`);
    for (const failure of failures) console.error(`  ${failure}`);
    return 1;
  }
  console.log(`\nall checks passed${documentPath ? ", given rows included" : ""}`);
  return 0;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2));
}
