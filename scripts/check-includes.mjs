#!/usr/bin/env node
// Checks that every source file and header of a build compiles alone, with nothing before it: the build's own
// compiler and flags, but without its unity batches (where a file may use what a neighbour in its batch
// included) and without the precompiled headers (which put the standard library's common headers in front of
// every file). Only the compiler's front end runs, which costs a fraction of a build without batches.
//
//   node scripts/check-includes.mjs BUILD_DIR [--mentioning TEXT] [FOLDER...]
//
// BUILD_DIR is a configured build (its compile_commands.json); FOLDERs, relative to the source tree, and TEXT
// limit the check to the files under those folders and the files that hold TEXT (a platform's macro, say). A header is compiled with the flags of its own source file, else of another
// source file in its folder, else of the nearest folder above that has one; a header its own source file
// includes first is checked with that file. A folder whose source files this build leaves out (the other
// platform's) has its headers checked by that platform's build.
//
// A file that passed is not compiled again until it, a file it includes or its flags change (the compiler's
// dependency list is kept in BUILD_DIR/check-includes/), so a second run costs seconds.
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync, renameSync, rmSync, statSync } from "node:fs";
import { availableParallelism } from "node:os";
import { basename, dirname, join, relative, resolve, sep } from "node:path";

const args = process.argv.slice(2);
const mentioning_at = args.indexOf("--mentioning");
const mentioning = mentioning_at >= 0 ? args.splice(mentioning_at, 2)[1] : null;
const [build_arg, ...folders] = args;
if (!build_arg || (mentioning_at >= 0 && !mentioning)) {
  console.error("usage: check-includes.mjs BUILD_DIR [--mentioning TEXT] [FOLDER...]");
  process.exit(2);
}
const build = resolve(build_arg);
// The source tree the build was configured from.
const root = readFileSync(join(build, "CMakeCache.txt"), "utf8").match(/^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$/m)[1];
const scope = folders.map((folder) => resolve(root, folder));
const in_scope = (file) =>
  (scope.length === 0 && mentioning === null) ||
  scope.some((folder) => file === folder || file.startsWith(folder + sep)) ||
  (mentioning !== null && readFileSync(file, "utf8").includes(mentioning));
const in_tree = (file) => file.startsWith(root + sep) && !file.startsWith(build + sep);
const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;

// A command as CMake writes it for one translation unit, less what ties it to that unit: its output, its
// input, the precompiled header and the warning about it.
function flags_of(command) {
  return command
    .replace(/\s-o\s+\S+/, "")
    .replace(/\s-c\s+\S+\s*$/, "")
    .replace(/\s-include\s+\S*cmake_pch\.hxx/g, "")
    .replace(/\s-Winvalid-pch/g, "");
}

const units = new Map(); // source file → { directory, flags }
for (const entry of JSON.parse(readFileSync(join(build, "compile_commands.json"), "utf8"))) {
  const command = entry.command ?? entry.arguments.join(" ");
  if (/\s-x\s+c\+\+-header\s/.test(command)) continue;
  const file = resolve(entry.directory, entry.file);
  // A unity batch names its files in order, one #include each.
  const sources = /[/\\]Unity[/\\]unity_[^/\\]*$/.test(file)
    ? [...readFileSync(file, "utf8").matchAll(/^#include "([^"]+)"$/gm)].map((match) => resolve(match[1]))
    : [file];
  for (const source of sources) {
    // A file two targets compile is checked once, with the flags of the first.
    if (!units.has(source)) units.set(source, { directory: entry.directory, flags: flags_of(command) });
  }
}
const sources = [...units.keys()].filter((file) => in_tree(file) && in_scope(file)).sort();

const flags_by_folder = new Map();
for (const source of [...units.keys()].sort()) {
  if (!flags_by_folder.has(dirname(source))) flags_by_folder.set(dirname(source), units.get(source));
}
function header_unit(header) {
  const own = units.get(header.replace(/\.(hpp|h)$/, ".cpp"));
  if (own) return own;
  for (let folder = dirname(header); folder.startsWith(root + sep); folder = dirname(folder)) {
    if (flags_by_folder.has(folder)) return flags_by_folder.get(folder);
  }
  return null;
}
function headers_under(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((item) => {
    const path = join(folder, item.name);
    if (item.isDirectory()) return headers_under(path);
    return /\.(hpp|h)$/.test(item.name) ? [path] : [];
  });
}
const checked_first = (header) => {
  const own = header.replace(/\.(hpp|h)$/, ".cpp");
  if (!sources.includes(own)) return false;
  const first = readFileSync(own, "utf8").match(/^\s*#\s*include\s*["<]([^">]+)[">]/m);
  return first !== null && (first[1] === basename(header) || first[1].endsWith("/" + basename(header)));
};
const compiled_folders = new Set(sources.map(dirname));
const has_sources = (folder) => readdirSync(folder).some((name) => name.endsWith(".cpp"));
const headers = ["src", "tests", "bench"]
  .flatMap((top) => headers_under(join(root, top)))
  .filter((header) => in_scope(header) && header_unit(header) && !checked_first(header))
  .filter((header) => compiled_folders.has(dirname(header)) || !has_sources(dirname(header)))
  .sort();

const jobs = [
  ...sources.map((file) => {
    const { directory, flags } = units.get(file);
    return { file, directory, command: `${flags} -fsyntax-only ${quote(file)}` };
  }),
  ...headers.map((file) => {
    const { directory, flags } = header_unit(file);
    // Through a one-line unit, so that the header is not the main file (#pragma once would warn).
    return { file, directory, command: `printf '#include "%s"\\n' ${quote(file)} | ${flags} -fsyntax-only -x c++ -` };
  }),
];

const state = join(build, "check-includes");
mkdirSync(state, { recursive: true });
const mtimes = new Map();
const mtime = (path) => {
  if (!mtimes.has(path)) {
    try {
      mtimes.set(path, statSync(path).mtimeMs);
    } catch {
      mtimes.set(path, Infinity);
    }
  }
  return mtimes.get(path);
};
// Passed before, with these flags, and nothing it read has changed since.
function still_passes(deps_file, directory) {
  let text;
  try {
    text = readFileSync(deps_file, "utf8");
  } catch {
    return false;
  }
  const passed_at = mtime(deps_file);
  const paths = text
    .replace(/^[^:]*:/, "")
    .replace(/\\\n/g, " ")
    .split(/(?<!\\)\s+/)
    .filter(Boolean)
    .map((path) => resolve(directory, path.replaceAll("\\ ", " ")));
  return paths.length > 0 && paths.every((path) => mtime(path) < passed_at);
}

function run(job) {
  const key = createHash("sha256").update(`${job.directory}\n${job.command}`).digest("hex").slice(0, 32);
  const deps_file = join(state, `${key}.d`);
  if (still_passes(deps_file, job.directory)) return Promise.resolve({ ok: true, skipped: true });
  rmSync(deps_file, { force: true });
  const command = `${job.command} -MD -MT checked -MF ${quote(deps_file + ".new")}`;
  return new Promise((done) => {
    execFile("sh", ["-c", command], { cwd: job.directory, maxBuffer: 64 << 20 }, (error, _stdout, stderr) => {
      if (!error) renameSync(deps_file + ".new", deps_file);
      else rmSync(deps_file + ".new", { force: true });
      done({ ok: !error, stderr });
    });
  });
}

const started = Date.now();
const failures = [];
let skipped = 0;
let next = 0;
await Promise.all(
  Array.from({ length: availableParallelism() }, async () => {
    while (next < jobs.length) {
      const job = jobs[next++];
      const result = await run(job);
      if (result.skipped) skipped += 1;
      if (!result.ok) failures.push({ file: relative(root, job.file), stderr: result.stderr });
    }
  }),
);
const seconds = ((Date.now() - started) / 1000).toFixed(0);
for (const { file, stderr } of failures.sort((a, b) => a.file.localeCompare(b.file))) {
  const errors = stderr.split("\n").filter((line) => / error: /.test(line));
  console.error(`${file} does not compile alone:\n  ${(errors.length ? errors : stderr.split("\n")).slice(0, 5).join("\n  ")}`);
}
const summary = `${sources.length} source files and ${headers.length} headers of ${relative(root, build) || "."}`;
const unchanged = skipped > 0 ? `, ${skipped} unchanged since they last passed` : "";
if (failures.length > 0) {
  console.error(`check-includes: ${failures.length} of ${summary} do not compile alone (${seconds} s${unchanged})`);
  process.exit(1);
}
console.log(`check-includes: ${summary} each compile alone (${seconds} s${unchanged})`);
