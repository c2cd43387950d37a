import type { LanguageCode } from "../backend/types";
import en from "../texts/en.json";

export type TextKey = keyof typeof en;
export type TextVars = Partial<Record<string, string | number>>;
export type Dictionary = Partial<Record<TextKey, string>>;

// Every dictionary is part of the one script: the page reads no files at run time.
const files = import.meta.glob<Dictionary>("../texts/*.json", { eager: true, import: "default" });

export const dictionaries: Partial<Record<string, Dictionary>> = Object.fromEntries(
  Object.entries(files).map(([path, dict]) => [path.replace(/^.*\/([^/]+)\.json$/, "$1"), dict]),
);

const placeholder = /\{(\w)\}/g;

export function translate(lang: LanguageCode | string, key: TextKey, vars: TextVars = {}): string {
  const text = dictionaries[lang]?.[key] ?? en[key] ?? "";
  return text.replace(placeholder, (_, name: string) => {
    const value = vars[name];
    return value === undefined ? "" : String(value);
  });
}

export type Translator = (key: TextKey, vars?: TextVars) => string;

/** The brand in force replaces the one the texts are written for: the name first, then the id, since
 *  the name contains the id only in the other letter case. */
export function translate_branded(lang: LanguageCode, brandName: string, brandId: string): Translator {
  return (key, vars) => translate(lang, key, vars).replaceAll("Calvedo", brandName).replaceAll("calvedo", brandId);
}

export function plain_translator(lang: LanguageCode): Translator {
  return (key, vars) => translate(lang, key, vars);
}
