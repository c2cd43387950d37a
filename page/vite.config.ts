import { defineConfig } from "vitest/config";
import { page_build_values } from "./build_values";

const values = page_build_values(process.env, new URL("../cmake/BuildValues.cmake", import.meta.url));

export default defineConfig({
  // The shell serves the page from its own origin root, so every file is addressed absolutely.
  base: "/",
  define: {
    __CALVEDO_KEY_PREFIX__: JSON.stringify(values.key_prefix),
  },
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The shell embeds exactly one script and one stylesheet; nothing may be split or inlined into
    // the HTML, where the content security policy would refuse it.
    assetsInlineLimit: 0,
    modulePreload: false,
    target: "es2022",
    rolldownOptions: {
      output: { codeSplitting: false },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["test/**/*.test.{ts,tsx}", "src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
