// Draws the PNG pictures of public/ from the SVG sources beside this script, with the system's
// Chromium, at the size each source declares. Run it after changing a source: node art/render.mjs
import { readdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, "..", "public");
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu"],
});
try {
  const page = await browser.newPage();
  for (const name of (await readdir(here)).filter((f) => f.endsWith(".svg"))) {
    const svg = await readFile(join(here, name), "utf8");
    const width = Number(/width="(\d+)"/.exec(svg)[1]);
    const height = Number(/height="(\d+)"/.exec(svg)[1]);
    await page.setViewportSize({ width, height });
    await page.setContent(`<html><body style="margin:0;background:transparent">${svg}</body></html>`);
    const png = await page.locator("svg").screenshot({ omitBackground: true });
    await writeFile(join(out, name.replace(/\.svg$/, ".png")), png);
    console.log(name, `${width}x${height}`);
  }
} finally {
  await browser.close();
}
