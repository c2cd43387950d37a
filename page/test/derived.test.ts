import { describe, expect, it } from "vitest";
import type { ToolStatus } from "../src/backend/types";
import { type AppState, initial_state } from "../src/state/app_state";
import { derive } from "../src/state/derived";

function tool(extra: Partial<ToolStatus> = {}): ToolStatus {
  return { id: "cc", kind: "write", installed: true, connected: false, outdated: false, model: null, flag: null, detail: null, line: 0, files: [], ...extra };
}

const with_models: Partial<AppState> = { modelChoices: { cc: { models: ["claude-a"], default: "claude-a" } } };

function view(patch: Partial<AppState>, stored: Record<string, string> = {}) {
  return derive({ ...initial_state("en", "system"), ...patch }, (k) => stored[k] ?? null);
}

describe("derived values", () => {
  it.each([
    ["free, ready tool", {}, tool(), false],
    ["busy", { busy: true }, tool({ connected: true }), true],
    ["managed by policy", {}, tool({ flag: "mdm" }), true],
    ["unreadable record, even when ours", {}, tool({ connected: true, flag: "record" }), true],
    ["ours ignores model trouble", { modelsError: "net", modelChoices: null }, tool({ connected: true }), false],
    ["ours even when blocked", {}, tool({ connected: true, flag: "blocked" }), false],
    ["not ours and blocked", {}, tool({ flag: "blocked" }), true],
    ["drifted counts as not ours", { modelsError: "net" }, tool({ connected: true, flag: "drift" }), true],
    ["models failed", { modelsError: "busy" }, tool(), true],
    ["models not loaded", { modelChoices: null }, tool(), true],
    ["no model for any tool", { modelChoices: { cc: { models: [], default: null } } }, tool(), true],
  ] as const)("switchDisabled: %s", (_, patch, status, disabled) => {
    expect(view({ ...with_models, ...(patch as Partial<AppState>) }).switchDisabled(status)).toBe(disabled);
  });

  it("noModels needs a models answer in which every connectable tool is empty", () => {
    expect(view({ modelChoices: null }).noModels).toBe(false);
    expect(view({ modelChoices: {} }).noModels).toBe(true);
    expect(view({ modelChoices: { wb: { models: ["gpt-5"], default: "gpt-5" } } }).noModels).toBe(false);
  });

  it("offeredModels only for a connectable selected tool", () => {
    expect(view({ ...with_models, selectedTool: "cc" }).offeredModels).toEqual(["claude-a"]);
    expect(view({ ...with_models, selectedTool: "ch" }).offeredModels).toEqual([]);
    expect(view({ selectedTool: "cc" }).offeredModels).toEqual([]);
  });

  it.each([
    ["bad", true],
    ["denied", true],
    ["quota", true],
    ["balance", false],
    ["net", false],
    [null, false],
  ] as const)("keyProblem for %s", (error, problem) => {
    expect(view({ modelsError: error }).keyProblem).toBe(problem);
  });

  it("reads the rest from boot, the update and storage", () => {
    const v = view(
      {
        bootInfo: { key: "", keychainError: true, os: "win", version: "1.1.0", origin: "o", brand: "", brandName: "" },
        updateState: { available: true, version: "2", required: true, checked: true },
        installState: "failed",
        toolList: [tool({ id: "cx" })],
        selectedTool: "cx",
      },
      { "imported-ch": "1" },
    );
    expect(v).toMatchObject({ hasKey: false, required: true, installing: false, brandId: "calvedo", brandName: "Calvedo", logoPath: "/logo.png", importedCh: true });
    expect(v.selectedStatus?.id).toBe("cx");
    expect(view({ installState: { stage: "install" } }).installing).toBe(true);
  });
});
