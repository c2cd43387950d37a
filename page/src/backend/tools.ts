import type { ToolId } from "./types";

export interface ToolLabel {
  id: ToolId;
  name: string;
  picture: string;
}

export const tool_labels: readonly ToolLabel[] = [
  { id: "cc", name: "Claude Code", picture: "/setup-claudecode.png" },
  { id: "cx", name: "Codex", picture: "/setup-codex.png" },
  { id: "oc", name: "OpenCode", picture: "/setup-opencode.png" },
  { id: "cd", name: "Claude Desktop", picture: "/setup-claudedesktop.png" },
  { id: "km", name: "Kimi Code", picture: "/setup-kimi.png" },
  { id: "gm", name: "Gemini CLI", picture: "/setup-gemini.svg" },
  { id: "wb", name: "WorkBuddy", picture: "/setup-workbuddy.svg" },
  { id: "ch", name: "Cherry Studio", picture: "/setup-cherry.png" },
  { id: "ag", name: "Antigravity", picture: "/setup-antigravity.png" },
  { id: "ds", name: "DeepSeek Harness", picture: "/setup-deepseek.svg" },
];

export function tool_label(id: string): ToolLabel | undefined {
  return tool_labels.find((t) => t.id === id);
}

/** The display name; an id the page does not know is shown as itself rather than as nothing. */
export function tool_name(id: string): string {
  return tool_label(id)?.name ?? id;
}

export const connectable_tools: readonly ToolId[] = ["cc", "cx", "oc", "cd", "km", "gm", "wb"];

export function is_connectable(id: string): id is ToolId {
  return (connectable_tools as readonly string[]).includes(id);
}

export interface ModelGroup {
  label: string;
  prefix: string;
}

export const model_groups: readonly ModelGroup[] = [
  { label: "Claude", prefix: "claude-" },
  { label: "GPT", prefix: "gpt-" },
  { label: "DeepSeek", prefix: "deepseek-" },
  { label: "Kimi", prefix: "kimi-" },
  { label: "Gemini", prefix: "gemini-" },
];

/** The picker's groups: each model under the first group whose prefix it has, offered order kept
 *  inside a group, empty groups and unmatched ids left out. The prefix test ignores ASCII case, as
 *  the back end's model families do: it offers "Claude-Opus-4-1" as a Claude model, and an id it
 *  offers must be one the user can pick. */
export function group_models(models: readonly string[]): { label: string; models: string[] }[] {
  const groups = model_groups.map((g) => ({ label: g.label, models: [] as string[] }));
  for (const id of models) {
    const folded = ascii_lower(id);
    const index = model_groups.findIndex((g) => folded.startsWith(g.prefix));
    if (index >= 0) groups[index]!.models.push(id);
  }
  return groups.filter((g) => g.models.length > 0);
}

/** Only A to Z change: the back end folds no other letter, so neither may the page. */
export function ascii_lower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}
