// A real Secret Service for one test: a private D-Bus session bus with its own gnome-keyring, unlocked, in a
// folder of its own, so a test can store, read and remove the key exactly as a user's desktop would and look
// at what the keyring holds through libsecret's own command-line tool.
import { execFile, spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { sleep, wait_until } from "./window.mjs";

const run_file = promisify(execFile);

function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once("exit", resolve);
    child.kill("SIGTERM");
  });
}

export async function start_keyring() {
  const folder = await mkdtemp(join(tmpdir(), "calvedo-keyring-"));
  const address = `unix:path=${join(folder, "bus")}`;
  const bus = spawn("dbus-daemon", ["--session", "--nofork", `--address=${address}`], { stdio: "ignore" });
  const env = { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: folder, XDG_DATA_HOME: folder, DBUS_SESSION_BUS_ADDRESS: address };
  await wait_until(async () => (await run_file("dbus-send", ["--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus", "/", "org.freedesktop.DBus.ListNames"])).stdout, "the session bus", 10000);
  // The password on standard input unlocks (and at first creates) the login keyring, which libsecret's
  // default collection names.
  const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], { env, stdio: ["pipe", "ignore", "ignore"] });
  keyring.stdin.end("calvedo-journey");
  const names = async () => (await run_file("dbus-send", ["--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus", "/", "org.freedesktop.DBus.ListNames"])).stdout;
  await wait_until(async () => (await names()).includes("org.freedesktop.secrets"), "gnome-keyring", 10000);
  return {
    bus_address: address,
    /** What the keyring holds for these attributes, as secret-tool prints it; null when it holds nothing. */
    async lookup(...attributes) {
      try {
        const { stdout } = await run_file("secret-tool", ["lookup", ...attributes], { env });
        return stdout;
      } catch (error) {
        if (error.code === 1) return null;
        throw error;
      }
    },
    /** Every item of the keyring that carries these attributes, as secret-tool lists them. */
    async search(...attributes) {
      const { stdout, stderr } = await run_file("secret-tool", ["search", "--all", ...attributes], { env }).catch((error) => error);
      return `${stdout ?? ""}${stderr ?? ""}`;
    },
    async stop() {
      await stop(keyring);
      await stop(bus);
      await sleep(20);
      await rm(folder, { recursive: true, force: true });
    },
  };
}
