#!/usr/bin/env node
// Builds the page's dictionaries from the texts document (markdown).
//
//   node page/scripts/extract-texts.mjs <texts-document.md> [out-dir]
//
// out-dir defaults to page/src/texts. en.json is rewritten whole from the
// document's English table. For every other language only the rows the
// document gives are written: they are merged into the existing <lang>.json
// (its other translations are kept) and the file is laid out in en.json's key
// order. Copying by script rather than by hand keeps typographic quotes,
// ellipses and placeholders byte for byte.

import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const LANGUAGES = ["hi", "es", "pt-BR", "ja", "fr", "ru", "de", "ko", "zh-HK", "zh-CN"];

// The cell text sits between the first and the last straight quote of its
// cell; straight quotes inside it (agGuide's "gemini") belong to the text.
const ENGLISH_ROW = /^\| `([A-Za-z0-9]+)` \| "(.*)" \|$/;
const LANGUAGE_ROW = /^\| `([A-Za-z0-9]+)` \| ([A-Za-z-]+) \| "(.*)" \|$/;

function tableRows(lines, header, rowPattern) {
  const start = lines.findIndex((line) => line.replace(/\s+/g, " ").trim() === header);
  if (start < 0) throw new Error(`table "${header}" not found`);
  const rows = [];
  // Skip the header and its |---| rule; the table ends at the first non-row.
  for (let i = start + 2; i < lines.length && lines[i].startsWith("|"); i++) {
    const match = rowPattern.exec(lines[i]);
    if (!match) throw new Error(`line ${i + 1}: unreadable row: ${lines[i]}`);
    rows.push(match.slice(1));
  }
  if (rows.length === 0) throw new Error(`table "${header}" is empty`);
  return rows;
}

export function parseTextsDocument(markdown) {
  const lines = markdown.split(/\r?\n/);
  const english = {};
  for (const [key, text] of tableRows(lines, "| key | English text |", ENGLISH_ROW)) {
    if (key in english) throw new Error(`key ${key} is listed twice`);
    english[key] = text;
  }
  const given = Object.fromEntries(LANGUAGES.map((lang) => [lang, {}]));
  for (const [key, lang, text] of tableRows(lines, "| key | language | text |", LANGUAGE_ROW)) {
    if (!(lang in given)) throw new Error(`unknown language ${lang} for ${key}`);
    if (!(key in english)) throw new Error(`${lang} gives ${key}, which English lacks`);
    if (key in given[lang]) throw new Error(`${lang} gives ${key} twice`);
    given[lang][key] = text;
  }
  return { english, given };
}

export function serialize(dictionary) {
  return JSON.stringify(dictionary, null, 2) + "\n";
}

// Lays a dictionary out in English order; keys English lacks are dropped so a
// renamed key cannot linger unnoticed in one language.
function inEnglishOrder(english, entries) {
  const ordered = {};
  for (const key of Object.keys(english)) if (key in entries) ordered[key] = entries[key];
  return ordered;
}

export function writeDictionaries(markdown, outDir) {
  const { english, given } = parseTextsDocument(markdown);
  mkdirSync(outDir, { recursive: true });
  writeFileSync(join(outDir, "en.json"), serialize(english));
  for (const lang of LANGUAGES) {
    const file = join(outDir, `${lang}.json`);
    const existing = existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : {};
    writeFileSync(file, serialize(inEnglishOrder(english, { ...existing, ...given[lang] })));
  }
  return { english, given };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [source, out] = process.argv.slice(2);
  if (!source) {
    console.error("usage: extract-texts.mjs <texts-document.md> [out-dir]");
    process.exit(2);
  }
  const outDir = out ?? join(dirname(fileURLToPath(import.meta.url)), "..", "src", "texts");
  try {
    const { english, given } = writeDictionaries(readFileSync(source, "utf8"), outDir);
    const givenCount = LANGUAGES.reduce((sum, lang) => sum + Object.keys(given[lang]).length, 0);
    console.log(`${Object.keys(english).length} keys; ${givenCount} given rows in ${LANGUAGES.length} languages -> ${outDir}`);
  } catch (error) {
    console.error(`extract-texts: ${error.message}`);
    process.exit(1);
  }
}
