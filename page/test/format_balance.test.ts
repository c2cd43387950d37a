import { describe, expect, it } from "vitest";
import { format_balance } from "../src/ui/format_balance";

describe("format_balance", () => {
  it.each([
    ["en", { amount: 12.5, currency: "USD" }, "$12.50"],
    ["de", { amount: 1234.5, currency: "EUR" }, "1.234,50 €"],
    ["ja", { amount: 3, currency: "usd" }, "$3.00"],
    ["xx", { amount: -0.5, currency: "USD" }, "-$0.50"],
    // The service may give no currency, or a word that is no currency code: a plain number then.
    ["en", { amount: 7.126, currency: "" }, "7.13"],
    ["fr", { amount: 1234.5, currency: "credits" }, "1 234,5"],
  ] as const)("%s %j → %s", (lang, balance, text) => {
    expect(format_balance(lang as "en", balance).replace(/\u00a0|\u202f/g, " ")).toBe(text);
  });

  it("shows a dash without a balance", () => {
    expect(format_balance("en", null)).toBe("—");
  });
});
