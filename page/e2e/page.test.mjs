import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  boot_without_key,
  calls,
  dictionary,
  fake_bridge_address,
  install_fake_bridge,
  launch_browser,
  new_context,
  no_update,
  prepare_for_fake_bridges,
  screenshot,
  serve_dist,
  shared_page,
  watch_policy,
} from "./support.mjs";
import { install_back_end } from "./back_end_stand_in.mjs";

let server;
let browser;
let shared;
before(async () => {
  server = await serve_dist();
  browser = await launch_browser();
  shared = await shared_page(browser, server.origin, prepare_for_fake_bridges);
});
after(async () => {
  await shared?.close();
  await browser?.close();
  await server?.close();
});

/** The page loaded afresh with the given bridge answers; checks the policy on the way out. A test
 *  that needs the web view's language list of its own gets a context of its own. */
async function with_page(answers, body, options = {}) {
  if (!options.locale) {
    const page = await shared.load(fake_bridge_address(server.origin, answers));
    assert.match(shared.response.headers()["content-security-policy"] ?? "", /^default-src 'self'/);
    await body(page);
    shared.check({ errors_expected: options.errors_expected });
    return;
  }
  const context = await new_context(browser, options);
  try {
    await install_fake_bridge(context, answers);
    const page = await context.newPage();
    const policy = watch_policy(page);
    await policy.install();
    const response = await page.goto(`${server.origin}/`);
    assert.match(response.headers()["content-security-policy"] ?? "", /^default-src 'self'/);
    await body(page);
    assert.deepEqual(policy.violations, [], "content security policy violations");
  } finally {
    await context.close();
  }
}

const tools_answer = [
  { id: "cc", kind: "write", installed: true, connected: false, outdated: false, model: null, flag: null, detail: null, line: 0, files: [] },
  { id: "wb", kind: "write", installed: true, connected: false, outdated: false, model: null, flag: null, detail: null, line: 0, files: [] },
];

describe("start-up", () => {
  test("shows the loading text until boot and the update check have both answered", async () => {
    const en = await dictionary("en");
    await with_page(
      {
        boot: { value: boot_without_key, hold: true },
        check_update: { value: no_update, hold: true },
        tools: { value: tools_answer },
      },
      async (page) => {
        const loading = page.getByText(en.loading);
        await loading.waitFor();
        await screenshot(page, "startup-loading");

        await page.evaluate(() => window.__fake.release("boot"));
        // Boot has answered (its tool list is on the way), the check has not: still loading.
        await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === "tools"));
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
        assert.equal(await loading.isVisible(), true);
        assert.equal(await page.getByRole("heading", { name: en.welcome }).count(), 0);

        await page.evaluate(() => window.__fake.release("check_update"));
        await page.getByRole("heading", { name: en.welcome }).waitFor();
        assert.equal(await loading.count(), 0);
        await screenshot(page, "welcome");

        const sent = await calls(page);
        assert.deepEqual(
          sent.slice(0, 3).map((c) => c.command),
          ["boot", "track", "check_update"],
          "the three start requests go out at once, in this order",
        );
        // One tool list from boot (no key) and one from the check.
        assert.equal(sent.filter((c) => c.command === "tools").length, 2);

        const tracked = sent.filter((c) => c.command === "track");
        assert.equal(tracked.length, 1);
        const stored = await page.evaluate(() => localStorage.getItem("anonymous"));
        assert.match(stored, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
        assert.deepEqual(tracked[0].args, { name: "desktop_app_opened", anonymous: stored, detail: "ok" });
      },
    );
  });

  test("a rejected update check still leaves the loading text once boot answers", async () => {
    const en = await dictionary("en");
    await with_page(
      { boot: { value: boot_without_key, delay: 200 }, check_update: { reject: "Command check_update not found" } },
      async (page) => {
        await page.getByRole("heading", { name: en.welcome }).waitFor();
        assert.equal((await calls(page, "tools")).length, 1, "only boot loads the tools");
      },
    );
  });
});

describe("start-up problems", () => {
  test("a rejected boot shows the problem and a retry instead of loading for ever", async () => {
    const en = await dictionary("en");
    const context = await new_context(browser);
    try {
      await install_back_end(context, { queued: { boot: [{ reject: "Command boot not found" }] } });
      const page = await context.newPage();
      await page.goto(`${server.origin}/`);
      const main = page.getByRole("main");
      await main.getByRole("heading", { name: `${en.eIo}. ${en.eIoB}` }).waitFor();
      await screenshot(page, "boot-failed");
      await main.getByRole("button", { name: en.retry }).click();
      await page.getByRole("heading", { name: en.welcome }).waitFor();
      assert.equal((await calls(page, "boot")).length, 2);
    } finally {
      await context.close();
    }
  });

  test("the loading screen is a main landmark with a heading; the toast's live region is there, empty", async () => {
    const en = await dictionary("en");
    await with_page({ boot: { value: boot_without_key, hold: true }, check_update: { value: no_update } }, async (page) => {
      await page.getByRole("main").getByRole("heading", { name: en.loading }).waitFor();
      assert.equal(await page.locator(".toast-area [role=status]").count(), 1);
      assert.equal(await page.locator(".toast-area [role=status]").textContent(), "");
      await page.evaluate(() => window.__fake.release("boot"));
      // The arrow after a link that leaves the program is not read out.
      const link = page.getByRole("button", { name: en.getKey });
      assert.equal(await link.evaluate((b) => b.querySelector("[aria-hidden=true]")?.textContent), " ↗");
      assert.equal((await link.textContent()).trim(), `${en.getKey} ↗`);
    });
  });
});

describe("languages", () => {
  test("the menu switches every visible text at once and the choice survives a reload", async () => {
    const en = await dictionary("en");
    const de = await dictionary("de");
    await with_page({ boot: { value: boot_without_key }, check_update: { value: no_update } }, async (page) => {
      await page.getByRole("heading", { name: en.welcome }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.lang), "en");

      const menu = page.getByRole("button", { name: en.lang });
      await menu.click();
      await page.getByRole("group", { name: en.lang }).waitFor();
      await screenshot(page, "language-menu");
      await page.getByRole("button", { name: "Deutsch" }).click();

      const visible_texts = async (d) => {
        await page.getByRole("heading", { name: d.welcome }).waitFor();
        assert.equal(await page.getByText(d.tag, { exact: true }).count(), 1);
        for (const step of ["s1", "s2", "s3"]) assert.equal(await page.getByText(d[step], { exact: true }).count(), 1);
        assert.equal(await page.getByRole("button", { name: d.lang }).count(), 1);
      };
      await visible_texts(de);
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), `${de.lang}: Deutsch`);
      assert.equal(await page.getByRole("group").isHidden(), true, "picking closes the popup");
      assert.equal(await page.evaluate(() => document.documentElement.lang), "de");
      await screenshot(page, "welcome-de");

      await page.reload();
      await visible_texts(de);
      assert.equal(await page.evaluate(() => document.documentElement.lang), "de");
      assert.equal(await page.evaluate(() => localStorage.getItem("lang")), "de");
    });
  });

  test("starts in the web view's preferred language when nothing is stored", async () => {
    const fr = await dictionary("fr");
    await with_page(
      { boot: { value: boot_without_key }, check_update: { value: no_update } },
      async (page) => {
        await page.getByRole("heading", { name: fr.welcome }).waitFor();
        assert.equal(await page.evaluate(() => document.documentElement.lang), "fr");
        assert.equal(await page.evaluate(() => localStorage.getItem("lang")), "fr");
      },
      { locale: "fr-CA" },
    );
  });
});

describe("themes and brands", () => {
  const background = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

  test("the system theme follows the colour scheme while the page is open", async () => {
    await with_page({ boot: { value: boot_without_key }, check_update: { value: no_update } }, async (page) => {
      await page.getByRole("heading").first().waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "light");
      assert.equal(await background(page), "rgb(246, 247, 244)");

      await page.emulateMedia({ colorScheme: "dark" });
      await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
      assert.equal(await background(page), "rgb(17, 20, 19)");
      await screenshot(page, "welcome-dark");

      await page.emulateMedia({ colorScheme: "light" });
      await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    });
  });

  const orvelle_boot = { ...boot_without_key, brand: "orvelle", brandName: "Orvelle" };

  test("the orvelle brand from boot changes theme, look, title and texts", async () => {
    const en = await dictionary("en");
    await with_page({ boot: { value: orvelle_boot, delay: 100 }, check_update: { value: no_update } }, async (page) => {
      const welcome = en.welcome.replaceAll("Calvedo", "Orvelle");
      await page.getByRole("heading", { name: welcome }).waitFor();
      const look = await page.evaluate(() => {
        const root = document.documentElement;
        const menu = document.querySelector(".lang-button");
        return {
          brand: root.dataset.brand,
          theme: root.dataset.theme,
          title: document.title,
          logo: document.querySelector(".welcome-logo")?.getAttribute("src"),
          radius: getComputedStyle(menu).borderRadius,
          cta: getComputedStyle(root).getPropertyValue("--cta").trim(),
        };
      });
      assert.deepEqual(look, {
        brand: "orvelle",
        theme: "dark",
        title: "Orvelle",
        logo: "/logo-orvelle.svg",
        radius: "0px",
        cta: "#c8f04a",
      });
      assert.equal(await page.evaluate(() => localStorage.getItem("theme")), null, "the brand's theme is not stored");
      await screenshot(page, "welcome-orvelle");
    });
  });

  test("a stored theme outranks the orvelle brand's dark default", async () => {
    await with_page({ boot: { value: orvelle_boot }, check_update: { value: no_update } }, async (page) => {
      await page.evaluate(() => localStorage.setItem("theme", "light"));
      await page.reload();
      await page.waitForFunction(() => document.documentElement.dataset.brand === "orvelle");
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "light");
      await screenshot(page, "welcome-orvelle-light");
    });
  });
});

describe("required update", () => {
  const keyed_boot = { ...boot_without_key, key: "cv-abc…wxyz" };
  const required = { available: true, version: "1.4.0", required: true, checked: true };

  test("shows only the update banner, and the install reports its progress", async () => {
    const en = await dictionary("en");
    await with_page(
      {
        boot: { value: keyed_boot },
        check_update: { value: required },
        models: { value: {} },
        balance: { value: { amount: 3, currency: "USD" } },
        tools: { value: tools_answer },
        install_update: { never: true },
      },
      async (page) => {
        const banner = page.locator(".update-banner");
        await banner.waitFor();
        const headings = await page.getByRole("heading").allInnerTexts();
        assert.deepEqual(headings, [en.updRequired], "no screen is drawn: the banner's title is the only heading");
        assert.equal(await page.getByRole("main").count(), 1);
        assert.match(await banner.innerText(), new RegExp(en.updRequired));
        const buttons = await banner.getByRole("button").allInnerTexts();
        assert.deepEqual(buttons, [en.updNow, en.updDownload, en.all, en.diagUploadLogs]);
        await screenshot(page, "update-required");

        await page.getByRole("button", { name: en.updDownload }).click();
        await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === "open"));
        assert.deepEqual((await calls(page, "open"))[0].args, { page: "update", lang: "en" });

        await page.getByRole("button", { name: en.updNow }).click();
        await page.waitForFunction(() => window.__fake.listening("desktop-update-progress") === 1);
        await page.evaluate(() => window.__fake.emit("desktop-update-progress", { stage: "download", downloaded: 5e6, total: 1e7 }));
        await page.getByText(en.updProgress.replace("{n}", "50%")).waitFor();
        assert.equal(await page.getByRole("button", { name: en.updNow }).isDisabled(), true);
        await screenshot(page, "update-downloading");

        // Focus does not refresh anything while an update is required.
        const before = (await calls(page)).length;
        await page.evaluate(() => window.dispatchEvent(new Event("focus")));
        await page.waitForTimeout(100);
        assert.equal((await calls(page)).length, before);
      },
    );
  });
});

describe("failures", () => {
  test("a drawing failure shows the crash screen and reports it once", async () => {
    const en = await dictionary("en");
    await with_page(
      {
        boot: { value: boot_without_key, poison: "brandName" },
        check_update: { value: no_update },
        upload_logs: { value: "R-12345" },
        restart: { never: true },
      },
      async (page) => {
        await page.getByRole("button", { name: en.restartApp }).waitFor();
        assert.match(await page.getByRole("alert").innerText(), new RegExp(en.eBusy));
        await page.getByRole("main").getByRole("heading", { name: en.eBusy }).waitFor();
        await screenshot(page, "crash");

        const reports = await calls(page, "report");
        assert.deepEqual(
          reports.map((c) => c.args),
          [{ event: "error", kind: "ui", code: "render" }],
        );
        const logged = await calls(page, "log_ui_error");
        assert.equal(logged.length, 1);
        assert.equal(logged[0].args.message, "poisoned answer");
        for (const line of logged[0].args.stack.split("\n")) assert.match(line, /^\s*at\s|@\S+:\d+(?::\d+)?$/);

        await page.getByRole("button", { name: en.diagUploadLogs }).click();
        await page.getByRole("dialog", { name: en.diagUploadLogs }).waitFor();
        await screenshot(page, "crash-diagnostics");
        await page.getByRole("button", { name: en.diagUpload, exact: true }).click();
        await page.getByText(en.diagUploaded).waitFor();
        await page.getByRole("button", { name: en.gotit }).click();

        await page.getByRole("button", { name: en.restartApp }).click();
        await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === "restart"));
      },
    );
  });

  test("failing reports and usage events never cause more reports", async () => {
    const en = await dictionary("en");
    await with_page(
      {
        boot: { value: boot_without_key },
        check_update: { value: no_update },
        track: { reject: { type: "refused" } },
        report: { reject: "Command report not found" },
        log_ui_error: { reject: "invalid args" },
      },
      async (page) => {
        await page.getByRole("heading", { name: en.welcome }).waitFor();
        await page.waitForTimeout(100);
        assert.equal((await calls(page, "report")).length, 0, "a failed usage event is not an error");

        await page.evaluate(() => {
          setTimeout(() => {
            throw new Error("thrown outside any handler");
          });
          Promise.reject(new Error("nobody handles this"));
        });
        await page.waitForFunction(() => window.__fake.calls.filter((c) => c.command === "log_ui_error").length >= 2);
        // Time for any report that a failed report might wrongly cause.
        await page.waitForTimeout(300);
        const codes = (await calls(page, "report")).map((c) => c.args.code).sort();
        assert.deepEqual(codes, ["rejection", "uncaught"]);
        const messages = (await calls(page, "log_ui_error")).map((c) => c.args.message).sort();
        assert.deepEqual(messages, ["nobody handles this", "thrown outside any handler"]);
        assert.equal(await page.getByRole("heading", { name: en.welcome }).isVisible(), true);
      },
      { errors_expected: true },
    );
  });

  test("the policy watch sees a violation when there is one", async () => {
    const context = await new_context(browser);
    try {
      await install_fake_bridge(context, { boot: { value: boot_without_key }, check_update: { value: no_update } });
      const page = await context.newPage();
      const policy = watch_policy(page);
      await policy.install();
      await page.goto(`${server.origin}/`);
      await page.evaluate(() => {
        const img = document.createElement("img");
        img.src = "http://127.0.0.2:9/blocked.png";
        document.body.append(img);
      });
      for (let waited = 0; policy.violations.length === 0 && waited < 10_000; waited += 50) await page.waitForTimeout(50);
      assert.ok(policy.violations.length > 0);
    } finally {
      await context.close();
    }
  });
});

describe("page files", () => {
  test("one hashed script and one stylesheet, no inline script, every picture served and drawn", async () => {
    const html = await (await fetch(`${server.origin}/index.html`)).text();
    const scripts = [...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]);
    assert.equal(scripts.length, 1);
    assert.match(scripts[0], /type="module"[^>]*src="\/assets\/index-[\w-]+\.js"/);
    assert.match(html, /<link rel="stylesheet"[^>]*href="\/assets\/index-[\w-]+\.css"/);
    assert.match(html, /<html lang="en">/);
    assert.match(html, /<title>Calvedo<\/title>/);
    assert.match(html, /<div id="root"><\/div>/);

    const pictures = [
      "/logo.png",
      "/logo-orvelle.svg",
      "/setup-claudecode.png",
      "/setup-codex.png",
      "/setup-opencode.png",
      "/setup-claudedesktop.png",
      "/setup-kimi.png",
      "/setup-gemini.svg",
      "/setup-workbuddy.svg",
      "/setup-cherry.png",
      "/setup-deepseek.svg",
      "/setup-antigravity.png",
    ];
    await with_page({ boot: { value: boot_without_key }, check_update: { value: no_update } }, async (page) => {
      await page.getByRole("heading").first().waitFor();
      // Drawn inside the page, so the policy's image rule is part of what is checked.
      const sizes = await page.evaluate(
        (paths) =>
          Promise.all(
            paths.map(
              (src) =>
                new Promise((resolve) => {
                  const img = new Image();
                  img.onload = () => resolve([src, img.naturalWidth, img.naturalHeight]);
                  img.onerror = () => resolve([src, 0, 0]);
                  img.src = src;
                }),
            ),
          ),
        pictures,
      );
      for (const [src, width, height] of sizes) {
        assert.ok(width > 0 && width === height, `${src} is a square picture (${width}×${height})`);
        if (src.endsWith(".png") && src !== "/logo.png") assert.ok(width >= 126 && width <= 276, `${src} size ${width}`);
      }
      assert.deepEqual(sizes[0].slice(1), [180, 180]);
    });
  });
});
