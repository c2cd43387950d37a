// Run with: node --test page/scripts/*.test.mjs
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { parseTextsDocument, writeDictionaries } from "./extract-texts.mjs";

const DOCUMENT = `Some prose with a table before the one we want:

| code | name |
|---|---|
| en | "English" |

| key | English text |
|---|---|
| \`hello\` | "Don’t panic…" |
| \`guide\` | "Set modelProvider to "gemini" → done · ✓ {t}" |
| \`bye\` | "Bye {n}" |

Text after the table ends it.

| key   |  language | text |
|---|---|---|
| \`guide\` | de | "Setze modelProvider auf "gemini" → fertig · ✓ {t}" |
| \`bye\` | zh-CN | "再见 {n}" |
| \`bye\` | pt-BR | "Tchau {n}" |
`;

test("reads texts byte for byte, keeping inner straight quotes and typographic characters", () => {
  const { english, given } = parseTextsDocument(DOCUMENT);
  assert.deepEqual(Object.keys(english), ["hello", "guide", "bye"]);
  assert.equal(english.hello, "Don’t panic…");
  assert.equal(english.guide, 'Set modelProvider to "gemini" → done · ✓ {t}');
  assert.equal(given.de.guide, 'Setze modelProvider auf "gemini" → fertig · ✓ {t}');
  assert.deepEqual(given["zh-CN"], { bye: "再见 {n}" });
  assert.deepEqual(given.fr, {});
});

test("refuses documents it cannot copy faithfully", async (t) => {
  const otherTable = DOCUMENT.slice(DOCUMENT.indexOf("| key   |"));
  const cases = [
    ["unknown language", DOCUMENT + "| `bye` | it | \"Ciao {n}\" |\n", /unknown language it/],
    ["row given twice", DOCUMENT + "| `bye` | de | \"Tschüss {n}\" |\n| `bye` | de | \"Ciao {n}\" |\n", /de gives bye twice/],
    ["key English lacks", DOCUMENT + "| `nope` | de | \"Nein\" |\n", /English lacks/],
    ["row without quotes", DOCUMENT.replace('"Bye {n}"', "Bye {n}"), /unreadable row/],
    ["English key listed twice", DOCUMENT.replace("| `bye` | \"Bye {n}\" |", "| `bye` | \"Bye {n}\" |\n| `bye` | \"Again\" |"), /listed twice/],
    ["no English table", otherTable, /not found/],
  ];
  for (const [name, document, error] of cases) {
    await t.test(name, () => assert.throws(() => parseTextsDocument(document), error));
  }
});

test("merges given rows into existing dictionaries in English order", () => {
  const dir = mkdtempSync(join(tmpdir(), "extract-"));
  try {
    // Out of order, a stale key, and an outdated given row.
    writeFileSync(join(dir, "de.json"), JSON.stringify({ stale: "Alt", bye: "Tschüss {n}", guide: "veraltet {t}", hello: "Keine Panik…" }));
    writeDictionaries(DOCUMENT, dir);
    const de = readFileSync(join(dir, "de.json"), "utf8");
    assert.equal(de, JSON.stringify({
      hello: "Keine Panik…",
      guide: 'Setze modelProvider auf "gemini" → fertig · ✓ {t}',
      bye: "Tschüss {n}",
    }, null, 2) + "\n");
    // A language without a file gets just its given rows.
    assert.deepEqual(JSON.parse(readFileSync(join(dir, "pt-BR.json"), "utf8")), { bye: "Tchau {n}" });
    assert.deepEqual(Object.keys(JSON.parse(readFileSync(join(dir, "en.json"), "utf8"))), ["hello", "guide", "bye"]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
