import { describe, expect, it } from "vitest";
import en from "./en.json";
import hi from "./hi.json";
import es from "./es.json";
import ptBR from "./pt-BR.json";
import ja from "./ja.json";
import fr from "./fr.json";
import ru from "./ru.json";
import de from "./de.json";
import ko from "./ko.json";
import zhHK from "./zh-HK.json";
import zhCN from "./zh-CN.json";
import sameAsEnglishFile from "../../scripts/same-as-english.json";

// The same rules as page/scripts/check-texts.mjs, run with the page's tests so
// a dictionary edited by hand cannot slip past them.

type Dictionary = Record<string, string>;

const english: Dictionary = en;
const sameAsEnglish: Record<string, Dictionary> = sameAsEnglishFile;
const dictionaries: [string, Dictionary][] = [
  ["hi", hi], ["es", es], ["pt-BR", ptBR], ["ja", ja], ["fr", fr],
  ["ru", ru], ["de", de], ["ko", ko], ["zh-HK", zhHK], ["zh-CN", zhCN],
];

// translate_branded replaces these, so they must stand exactly here.
const BRAND_KEYS = [
  "welcome", "tag", "useBrand", "keyNote", "eNet", "useCV", "eDriftB",
  "eKeychainB", "updB", "importB", "guideT", "agGuide", "dsGuide", "newModelsB",
];
const EXTRA_BRAND_KEYS: Record<string, string[]> = { "zh-CN": ["eOtherB"] };
const BRAND_ID_KEYS = ["dsGuide"];

const placeholders = (text: string): string[] => (text.match(/\{\w\}/g) ?? []).sort();

function brandFaults(lang: string, dictionary: Dictionary): string[] {
  const nameKeys = new Set([...BRAND_KEYS, ...(EXTRA_BRAND_KEYS[lang] ?? [])]);
  const faults: string[] = [];
  for (const [key, text] of Object.entries(dictionary)) {
    const spellings: string[] = text.match(/calvedo/gi) ?? [];
    const hasName = spellings.includes("Calvedo");
    const hasId = spellings.includes("calvedo");
    if (spellings.some((s) => s !== "Calvedo" && s !== "calvedo")) faults.push(`${key}: odd brand spelling`);
    if (nameKeys.has(key) !== hasName) faults.push(`${key}: brand name ${hasName ? "not allowed" : "missing"}`);
    if (BRAND_ID_KEYS.includes(key) !== hasId) faults.push(`${key}: brand id ${hasId ? "not allowed" : "missing"}`);
  }
  return faults;
}

function textFaults(dictionary: Dictionary): string[] {
  const faults: string[] = [];
  for (const [key, text] of Object.entries(dictionary)) {
    if (text.trim() === "") faults.push(`${key}: empty`);
    else if (text !== text.trim()) faults.push(`${key}: blank at the start or end`);
    if (text.includes("'")) faults.push(`${key}: straight apostrophe`);
    if (text.includes("...")) faults.push(`${key}: three dots instead of …`);
  }
  return faults;
}

describe("English dictionary", () => {
  it("names the brand in exactly its brand texts", () => {
    expect(brandFaults("en", english)).toEqual([]);
  });

  it("has no empty or badly typed texts", () => {
    expect(textFaults(english)).toEqual([]);
  });
});

describe.each(dictionaries)("%s dictionary", (lang, dictionary) => {
  it("holds exactly the English keys in the English order", () => {
    expect(Object.keys(dictionary)).toEqual(Object.keys(english));
  });

  it("gives each text exactly the placeholders of its English text", () => {
    const faults = Object.keys(english)
      .filter((key) => key in dictionary)
      .filter((key) => placeholders(dictionary[key]).join() !== placeholders(english[key]).join());
    expect(faults).toEqual([]);
  });

  it("names the brand in exactly its brand texts", () => {
    expect(brandFaults(lang, dictionary)).toEqual([]);
  });

  it("has no empty or badly typed texts", () => {
    expect(textFaults(dictionary)).toEqual([]);
  });

  it("reads like English only where allowed", () => {
    const same = Object.keys(english).filter(
      (key) => dictionary[key]?.toLowerCase() === english[key].toLowerCase(),
    );
    expect(same).toEqual(Object.keys(english).filter((key) => key in (sameAsEnglish[lang] ?? {})));
  });
});
