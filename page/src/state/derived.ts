import type { ModelChoice, ToolStatus } from "../backend/types";
import { connectable_tools, is_connectable } from "../backend/tools";
import { key_problem_fails } from "../i18n/problem_texts";
import type { AppState } from "./app_state";

export interface Derived {
  required: boolean;
  installing: boolean;
  brandId: string;
  brandName: string;
  logoPath: string;
  hasKey: boolean;
  selectedStatus: ToolStatus | null;
  offeredModels: string[];
  /** The models offered for any tool (empty for a tool without models or before the models answer). */
  offeredModelsOf(id: string): string[];
  noModels: boolean;
  importedCh: boolean;
  keyProblem: boolean;
  isOurs(tool: ToolStatus): boolean;
  switchDisabled(tool: ToolStatus): boolean;
}

export function derive(state: AppState, stored: (key: string) => string | null): Derived {
  const required = state.updateState?.required ?? false;
  const installing = state.installState !== null && state.installState !== "failed";
  const brandId = state.bootInfo?.brand || "calvedo";
  const brandName = state.bootInfo?.brandName || "Calvedo";
  const choice = (id: string): ModelChoice | undefined =>
    is_connectable(id) ? state.modelChoices?.[id] : undefined;
  const noModels =
    state.modelChoices !== null && connectable_tools.every((id) => (choice(id)?.models.length ?? 0) === 0);
  const isOurs = (tool: ToolStatus) => tool.connected && tool.flag !== "drift";
  return {
    required,
    installing,
    brandId,
    brandName,
    logoPath: brandId === "orvelle" ? "/logo-orvelle.svg" : "/logo.png",
    hasKey: !!state.bootInfo?.key,
    selectedStatus: state.toolList.find((t) => t.id === state.selectedTool) ?? null,
    offeredModels: choice(state.selectedTool)?.models ?? [],
    offeredModelsOf: (id) => choice(id)?.models ?? [],
    noModels,
    importedCh: stored("imported-ch") === "1",
    keyProblem: state.modelsError !== null && key_problem_fails.includes(state.modelsError),
    isOurs,
    switchDisabled(tool) {
      if (state.busy || tool.flag === "mdm" || tool.flag === "record") return true;
      if (isOurs(tool)) return false;
      return tool.flag === "blocked" || state.modelsError !== null || state.modelChoices === null || noModels;
    },
  };
}
