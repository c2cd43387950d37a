// Uses the page in the real window the way a person does: finds what is on screen by its visible name
// (a button's text or accessible label, a dialog's title), clicks it and types through WebDriver's input
// events, and photographs each screen in the light and the dark theme, in both brands' looks.
import { mkdir, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";
import { find_windows, sleep, wait_until } from "./window.mjs";
import { window_picture } from "./x_picture.mjs";

const require = createRequire(import.meta.url);
const { Key } = require("selenium-webdriver");

export const results_dir = process.env.CALVEDO_WINDOW_RESULTS ?? join(dirname(fileURLToPath(import.meta.url)), "..", "test-results");

// Runs in the page: the visible element that matches, or null. `within` names the open dialog (by its
// title) to search in; a toast is looked for in the toast area, which shows over dialogs; otherwise the
// search covers the page outside dialogs, or the top dialog while one is open, since a modal dialog makes
// everything else unreachable.
const locate = `
  const [spec] = arguments;
  const visible = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== "hidden"; };
  const spoken = (e) => {
    if (e.getAttribute("aria-label")) return e.getAttribute("aria-label").trim();
    if (e.labels?.length) return e.labels[0].textContent.trim();
    const copy = e.cloneNode(true);
    copy.querySelectorAll("[aria-hidden=true]").forEach((x) => x.remove());
    return copy.textContent.replace(/\\s+/g, " ").trim();
  };
  const dialogs = [...document.querySelectorAll("dialog[open]")];
  const title_of = (d) => d.querySelector(".dialog-title")?.textContent.trim();
  if (spec.dialog !== undefined) return dialogs.find((d) => title_of(d) === spec.dialog) ?? null;
  let scope = document;
  if (spec.toast) scope = document.querySelector(".toast-area");
  else if (spec.within !== undefined) scope = dialogs.find((d) => title_of(d) === spec.within);
  else if (dialogs.length) scope = dialogs[dialogs.length - 1];
  if (!scope) return null;
  const candidates = [...scope.querySelectorAll(spec.css)].filter(visible);
  if (spec.name !== undefined) return candidates.find((e) => spoken(e) === spec.name) ?? null;
  if (spec.text !== undefined) return candidates.find((e) => e.textContent.includes(spec.text)) ?? null;
  return candidates[0] ?? null;
`;

/** `display` is the X display the window is on (start_display), for the pictures. */
export function page_user(driver, display) {
  const find = (spec, what, timeout) => wait_until(() => driver.executeScript(locate, spec), what, timeout);
  const absent = async (spec, what) => {
    await wait_until(async () => !(await driver.executeScript(locate, spec)), `${what} to go`);
  };
  return {
    driver,
    button: (name, within) => find({ css: "button:not([role=switch]), a", name, within }, `the button "${name}"`),
    switch_: (name, within) => find({ css: "[role=switch]", name, within }, `the switch "${name}"`),
    /** A select by the text of its label. */
    select: (name, within) => find({ css: "select", name, within }, `the choice "${name}"`),
    dialog: (title) => find({ dialog: title }, `the dialog "${title}"`),
    no_dialog: (title) => absent({ dialog: title }, `the dialog "${title}"`),
    heading: (name) => find({ css: "h1, h2", name }, `the heading "${name}"`),
    /** The smallest visible element of the kind holding the text. */
    text: (text, { css = "p, span, div, h1, h2, h3, li, label, code", within, timeout } = {}) =>
      find({ css, text, within }, `the text "${text}"`, timeout),
    /** The short message at the foot of the window, which shows over any open dialog. */
    toast: (text) => find({ css: ".toast", text, toast: true }, `the message "${text}"`),
    no_text: (text, { css = "p, span, div, li", within } = {}) => absent({ css, text, within }, `"${text}"`),
    async click_button(name, within) {
      await (await this.button(name, within)).click();
    },
    /** Clears the field and types the text, key by key, as a person does. */
    async type(element, text) {
      await element.click();
      await element.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
      if (text) await element.sendKeys(text);
    },
    async press_enter(element) {
      await element.sendKeys(Key.ENTER);
    },
    async press_escape() {
      await driver.actions().sendKeys(Key.ESCAPE).perform();
    },
    /** Picks an option of a select by its value, through the select's own list. */
    async pick(select, value) {
      const option = await driver.executeScript("return [...arguments[0].options].find((o) => o.value === arguments[1])", select, value);
      if (!option) throw new Error(`no option ${value}`);
      await option.click();
      await wait_until(async () => (await select.getAttribute("value")) === value, `the choice ${value}`);
    },
    /** The page's theme right now ("light" or "dark"). */
    theme: () => driver.executeScript("return document.documentElement.dataset.theme"),
    /**
     * Photographs the window in each theme, and in the look of the second brand: the theme and brand
     * attributes the page itself puts on the root element are switched for the pictures and put back.
     * The back end names one brand only, so the second brand's pictures show its colours and shapes with
     * this brand's texts and logo (the page's browser tests boot it as the second brand in full).
     */
    async screenshot(name) {
      await mkdir(results_dir, { recursive: true });
      const [window_id] = await find_windows(display);
      const look = (value) => driver.executeScript("const d = document.documentElement.dataset; if (arguments[0]) [d.theme, d.brand] = arguments[0]; return [d.theme, d.brand]", value);
      const original = await look(null);
      for (const [brand, suffix] of [[original[1], ""], ["orvelle", "-orvelle"]]) {
        for (const theme of ["light", "dark"]) {
          await look([theme, brand]);
          // Colours change with a short transition, and the view paints on its next frame after it.
          await sleep(250);
          await writeFile(join(results_dir, `${name}${suffix}-${theme}.png`), await window_picture(display, window_id));
        }
      }
      await look(original);
    },
  };
}

/** The page's dictionary of one language, as the page draws its texts. */
export const texts = (lang) => require(join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "page", "src", "texts", `${lang}.json`));
