// A lived-in machine in a temporary home: the tools' own configuration files (the realistic fixtures of
// tests/fixtures/tools, each where its tool keeps it) and the traces by which the program finds the tools
// installed (a command on the PATH, an application folder).
import { chmod, copyFile, mkdir, readFile, readdir, writeFile } from "node:fs/promises";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const fixtures = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "fixtures", "tools");
const claude_library = ["3f9d2c4e-8b1a-4e7f-9c2d-5a6b7c8d9e0f", "a1b2c3d4-0e9f-4a8b-b7c6-d5e4f3a2b1c0"];

/** Where each tool keeps its files in a home made by make_home, by tool id. */
export function tool_paths(home) {
  const config = home.env.XDG_CONFIG_HOME;
  const data = home.env.XDG_DATA_HOME;
  const desktop = join(data, "Claude-3p");
  return {
    cc: [join(home.root, ".claude", "settings.json")],
    cx: [join(home.root, ".codex", "config.toml")],
    oc: [join(config, "opencode", "opencode.jsonc")],
    cd: [join(desktop, "claude_desktop_config.json"), join(desktop, "configLibrary", "_meta.json"), ...claude_library.map((id) => join(desktop, "configLibrary", `${id}.json`))],
    km: [join(home.root, ".kimi-code", "config.toml")],
    gm: [join(home.root, ".gemini", ".env"), join(home.root, ".gemini", "settings.json")],
    wb: [join(home.root, ".codebuddy", "models.json")],
  };
}

function fixture_names() {
  return {
    cc: ["cc/settings.realistic.json"],
    cx: ["cx/config.realistic.toml"],
    oc: ["oc/opencode.realistic.jsonc"],
    cd: ["cd/claude_desktop_config.realistic.json", "cd/configLibrary/_meta.realistic.json", ...claude_library.map((id) => `cd/configLibrary/${id}.realistic.json`)],
    km: ["km/config.realistic.toml"],
    gm: ["gm/env.realistic.env", "gm/settings.realistic.json"],
    wb: ["wb/models.realistic.json"],
  };
}

/**
 * Puts every writable tool's realistic files in place, and makes the tools named in `installed` look
 * installed: the writable ones and DeepSeek Harness by a command or folder, Cherry Studio by its
 * application folder.
 */
export async function furnish_home(home, installed) {
  const paths = tool_paths(home);
  for (const [tool, names] of Object.entries(fixture_names())) {
    for (const [i, name] of names.entries()) {
      await mkdir(dirname(paths[tool][i]), { recursive: true });
      await copyFile(join(fixtures, name), paths[tool][i]);
    }
  }
  const commands = { cc: "claude", cx: "codex", oc: "opencode", km: "kimi", gm: "gemini", ag: "agy" };
  const bin = join(home.root, ".local", "bin");
  await mkdir(bin, { recursive: true });
  for (const tool of installed) {
    if (commands[tool]) {
      await writeFile(join(bin, commands[tool]), "#!/bin/sh\nexit 0\n");
      await chmod(join(bin, commands[tool]), 0o755);
    } else if (tool === "ch") {
      await mkdir(join(home.env.XDG_DATA_HOME, "cherry-studio"), { recursive: true });
    } else if (tool === "ds") {
      await mkdir(join(home.root, ".dsh"), { recursive: true });
    } else if (tool === "cd") {
      await mkdir(join(home.env.XDG_DATA_HOME, "AnthropicClaude"), { recursive: true });
    }
  }
}

/** Every file below the folders the tools keep their settings in, by path relative to the home, with its
 *  bytes; the program's own data folder is not part of it. */
export async function tool_tree(home) {
  const tree = new Map();
  const program_data = join(home.env.XDG_DATA_HOME, "Calvedo Desktop");
  const roots = [".claude", ".codex", ".kimi-code", ".gemini", ".codebuddy", ".workbuddy"].map((f) => join(home.root, f));
  roots.push(join(home.env.XDG_CONFIG_HOME, "opencode"), join(home.env.XDG_DATA_HOME, "Claude-3p"));
  async function walk(folder) {
    let entries;
    try {
      entries = await readdir(folder, { withFileTypes: true });
    } catch {
      return;
    }
    for (const entry of entries) {
      const path = join(folder, entry.name);
      if (path.startsWith(program_data)) continue;
      if (entry.isDirectory()) await walk(path);
      else tree.set(relative(home.root, path), await readFile(path));
    }
  }
  for (const root of roots) await walk(root);
  return tree;
}

/** The relative paths whose presence or bytes differ between two trees. */
export function changed_files(a, b) {
  const names = new Set([...a.keys(), ...b.keys()]);
  return [...names].filter((name) => !a.has(name) || !b.has(name) || !a.get(name).equals(b.get(name))).sort();
}
