import type { Balance, LanguageCode } from "../backend/types";
import { number_locale } from "../i18n/languages";

/** The balance as money in the language's number format; a currency the web view cannot format (none
 *  given, or not an ISO code) falls back to a plain number rather than to no balance at all. */
export function format_balance(lang: LanguageCode, balance: Balance | null): string {
  if (!balance || typeof balance.amount !== "number") return "—";
  const locale = number_locale(lang);
  try {
    return new Intl.NumberFormat(locale, {
      style: "currency",
      currency: balance.currency,
      currencyDisplay: "narrowSymbol",
    }).format(balance.amount);
  } catch {
    return new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }).format(balance.amount);
  }
}
