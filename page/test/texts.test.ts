import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { language_codes } from "../src/backend/types";
import { describe_notice, describe_problem, problem_flag } from "../src/i18n/problem_texts";
import {
  languages,
  normalize_language_tag,
  number_locale,
  pick_preferred_language,
  short_code,
  start_language,
} from "../src/i18n/languages";
import { dictionaries, translate, translate_branded } from "../src/i18n/translate";
import en from "../src/texts/en.json";

describe("normalize_language_tag", () => {
  it.each([
    ["zh-TW", "zh-HK"],
    ["zh-Hant-HK", "zh-HK"],
    ["zh-mo", "zh-HK"],
    ["ZH-HANT", "zh-HK"],
    ["zh", "zh-CN"],
    ["zh-SG", "zh-CN"],
    ["zh-Hans", "zh-CN"],
    ["pt", "pt-BR"],
    ["pt-PT", "pt-BR"],
    ["pt-BR", "pt-BR"],
    ["zh-HK", "zh-HK"],
    ["de-AT", "de"],
    ["EN-gb", "en"],
    ["hi-IN", "hi"],
    ["it", null],
    ["en_US", null], // only "-" separates subtags
    ["", null],
    [null, null],
  ])("%s → %s", (tag, code) => {
    expect(normalize_language_tag(tag)).toBe(code);
  });

  it("picks the first usable preference, else English", () => {
    expect(pick_preferred_language(["it", "nl-BE", "ja-JP", "fr"])).toBe("ja");
    expect(pick_preferred_language(["it", "nl"])).toBe("en");
    expect(pick_preferred_language([])).toBe("en");
  });

  it("starts in the stored language unless it no longer names one", () => {
    expect(start_language("ko", ["fr"])).toBe("ko");
    expect(start_language("klingon", ["fr-CA"])).toBe("fr");
    expect(start_language(null, ["it"])).toBe("en");
  });

  it("has the languages in menu order with their locales", () => {
    expect(languages.map((l) => l.code)).toEqual([...language_codes]);
    expect(number_locale("ja")).toBe("ja-JP");
    expect(number_locale("xx")).toBe("en-US");
    expect(languages.map((l) => short_code(l.code))).toEqual(["EN", "HI", "ES", "PT", "JA", "FR", "RU", "DE", "KO", "ZH", "ZH"]);
  });
});

describe("translate", () => {
  it("fills placeholders and empties the ones without a value", () => {
    expect(translate("en", "restart", { t: "Codex" })).toBe("Connected. Restart Codex");
    expect(translate("en", "restart")).toBe("Connected. Restart ");
    expect(translate("en", "eParseB", { f: "~/.codex/config.toml", n: 12 })).toBe(
      "~/.codex/config.toml has an error on line 12. Fix it and retry.",
    );
  });

  it("leaves braces around anything but one word character", () => {
    dictionaries["xx"] = { tag: "{ab} {} {t} {-} {{t}}" };
    try {
      expect(translate("xx", "tag", { t: "X" })).toBe("{ab} {} X {-} {X}");
    } finally {
      delete dictionaries["xx"];
    }
  });

  it("falls back to English for a missing key or an unknown language", () => {
    dictionaries["xx"] = { cancel: "Abbrechen" };
    try {
      expect(translate("xx", "cancel")).toBe("Abbrechen");
      expect(translate("xx", "retry")).toBe(en.retry);
      expect(translate("yy", "retry")).toBe(en.retry);
    } finally {
      delete dictionaries["xx"];
    }
  });

  it("a placeholder's value is not read as a placeholder again", () => {
    expect(translate("en", "restart", { t: "{n}" })).toBe("Connected. Restart {n}");
  });

  it("puts the brand in force in place of Calvedo", () => {
    const t = translate_branded("en", "Orvelle", "orvelle");
    expect(t("welcome")).toBe("Welcome to Orvelle");
    expect(t("dsGuide")).toContain("Provider ID orvelle,");
    expect(t("dsGuide")).not.toMatch(/calvedo/i);
    expect(translate_branded("en", "Calvedo", "calvedo")("dsGuide")).toBe(en.dsGuide);
  });
});

describe("dictionaries", () => {
  const keys = Object.keys(en);
  it.each(language_codes)("%s has every key, in the English order, each with a text", (code) => {
    const file = join(__dirname, "../src/texts", `${code}.json`);
    const dict = JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>;
    expect(Object.keys(dict)).toEqual(keys);
    for (const key of keys) expect(typeof dict[key] === "string" && dict[key] !== "", `${code}.${key}`).toBe(true);
    // What is on disk is what the script carries.
    expect(dictionaries[code]).toEqual(dict);
  });
});

describe("problem texts", () => {
  const t = (key: keyof typeof en) => en[key];
  it.each([
    ["keychain", { type: "keychain" }, `${en.eKeychain}. ${en.eKeychainB}`],
    ["blocked", { type: "blocked" }, en.blocked],
    ["api net", { type: "api", fail: "net" }, `${en.eNet}. ${en.eNetB}`],
    ["api busy", { type: "api", fail: "busy" }, `${en.eBusy}. ${en.eBusyB}`],
    ["api quota", { type: "api", fail: "quota" }, en.kQuota],
    ["api unknown word", { type: "api", fail: "weird" }, `${en.eIo}. ${en.eIoB}`],
    ["noKey", { type: "noKey" }, `${en.eIo}. ${en.eIoB}`],
    ["refused", { type: "refused" }, `${en.eIo}. ${en.eIoB}`],
    ["file", { type: "file", error: { kind: "race", file: "/x" }, file: "~/x" }, `${en.eIo}. ${en.eIoB}`],
  ] as const)("describe_problem: %s", (_, problem, text) => {
    expect(describe_problem(t, problem as never)).toBe(text);
  });

  it.each([
    ["refused import", { type: "refused", importing: "ch" }, en.importNoApp.replace("{t}", "Cherry Studio")],
    ["other problem of an import", { type: "noKey", importing: "ch" }, `${en.eIo}. ${en.eIoB}`],
    ["refused elsewhere", { type: "refused" }, `${en.eIo}. ${en.eIoB}`],
  ] as const)("describe_notice: %s", (_, problem, text) => {
    expect(describe_notice((key, vars) => translate("en", key, vars), problem as never)).toBe(text);
  });

  it.each([
    [{ type: "file", error: { kind: "permission", file: "/h/a" }, file: "~/a" }, { flag: "perm", detail: "~/a", line: 0 }],
    [{ type: "file", error: { kind: "parse", file: "/h/a", line: 7 }, file: "~/a" }, { flag: "parse", detail: "~/a", line: 7 }],
    [{ type: "file", error: { kind: "parse", file: "/h/a" }, file: "~/a" }, { flag: "parse", detail: "~/a", line: 0 }],
    [{ type: "file", error: { kind: "record" }, file: "" }, { flag: "record", detail: "", line: 0 }],
    [{ type: "api", fail: "net" }, null],
  ] as const)("problem_flag %#", (problem, flag) => {
    expect(problem_flag(problem as never)).toEqual(flag);
  });
});
