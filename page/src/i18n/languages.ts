import { language_codes, type LanguageCode } from "../backend/types";

export interface Language {
  code: LanguageCode;
  native: string;
  locale: string;
}

export const languages: readonly Language[] = [
  { code: "en", native: "English", locale: "en-US" },
  { code: "hi", native: "हिन्दी", locale: "hi-IN" },
  { code: "es", native: "Español", locale: "es" },
  { code: "pt-BR", native: "Português (Brasil)", locale: "pt-BR" },
  { code: "ja", native: "日本語", locale: "ja-JP" },
  { code: "fr", native: "Français", locale: "fr" },
  { code: "ru", native: "Русский", locale: "ru-RU" },
  { code: "de", native: "Deutsch", locale: "de-DE" },
  { code: "ko", native: "한국어", locale: "ko-KR" },
  { code: "zh-HK", native: "繁體中文（香港）", locale: "zh-HK" },
  { code: "zh-CN", native: "简体中文", locale: "zh-CN" },
];

export function number_locale(lang: string): string {
  return languages.find((l) => l.code === lang)?.locale ?? "en-US";
}

const plain_primaries: readonly string[] = ["en", "hi", "es", "ja", "fr", "ru", "de", "ko"];
const traditional_chinese: readonly string[] = ["hk", "tw", "mo", "hant"];

export function normalize_language_tag(tag: string | null | undefined): LanguageCode | null {
  if (!tag) return null;
  const [primary, ...rest] = tag.toLowerCase().split("-");
  if (primary === "zh") return rest.some((s) => traditional_chinese.includes(s)) ? "zh-HK" : "zh-CN";
  if (primary === "pt") return "pt-BR";
  if (primary !== undefined && plain_primaries.includes(primary)) return primary as LanguageCode;
  return null;
}

export function pick_preferred_language(tags: readonly string[] | null | undefined): LanguageCode {
  for (const tag of tags ?? []) {
    const code = normalize_language_tag(tag);
    if (code) return code;
  }
  return "en";
}

/** The language to start in: the stored choice when it still names a language, else the web view's. */
export function start_language(stored: string | null, preferred: readonly string[] | null | undefined): LanguageCode {
  return normalize_language_tag(stored) ?? pick_preferred_language(preferred);
}

export function is_language_code(value: string): value is LanguageCode {
  return (language_codes as readonly string[]).includes(value);
}

/** The compact menu's label: ZH for both Chinese variants, told apart in the popup by native name. */
export function short_code(code: LanguageCode): string {
  return code.slice(0, 2).toUpperCase();
}
