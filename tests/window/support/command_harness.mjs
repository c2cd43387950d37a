// The command harness (build/calvedo-cmd) as a second, independent user of the same back end: a test runs
// the same operations there on a copy of the same files and compares what both left on disk.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
export const harness_binary = process.env.CALVEDO_HARNESS_BINARY ?? join(repo, "build", "calvedo-cmd");

/** Starts the harness in `home` (see make_home) pointed at the fake service; `call` sends one request and
 *  resolves with its answer line ({ok} or {err}). */
export function start_harness(home, service, args = ["--keystore", "memory"]) {
  const child = spawn(harness_binary, [...service.program_args, ...args], { env: home.env, stdio: ["pipe", "pipe", "pipe"] });
  const waiting = new Map();
  let next = 1;
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  createInterface({ input: child.stdout }).on("line", (line) => {
    const answer = JSON.parse(line);
    if (answer.id === undefined) return;
    waiting.get(answer.id)?.(answer);
    waiting.delete(answer.id);
  });
  const ended = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
  return {
    call(cmd, args = {}) {
      const id = next++;
      return new Promise((resolve, reject) => {
        waiting.set(id, resolve);
        ended.then((code) => reject(new Error(`the harness ended (${code}) before answering ${cmd}: ${stderr}`)));
        child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      });
    },
    async stop() {
      child.stdin.end();
      return ended;
    },
  };
}
