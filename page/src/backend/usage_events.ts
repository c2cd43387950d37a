import type { Bridge } from "./bridge";
import { fire_and_forget } from "./fire_and_forget";
import type { SafeStorage } from "./storage";

export type UsageEventName =
  | "desktop_app_opened"
  | "desktop_key_checked"
  | "desktop_tool_connected"
  | "desktop_tool_restored"
  | "desktop_connection_tested";

export function track_event(bridge: Bridge, storage: SafeStorage, name: UsageEventName, detail = "ok"): void {
  let anonymous = storage.get("anonymous");
  if (!anonymous) {
    anonymous = random_uuid();
    storage.set("anonymous", anonymous);
  }
  fire_and_forget(bridge, "track", { name, anonymous, detail });
}

// randomUUID exists only in secure contexts, and whether the shell's own scheme counts as one is the
// web view's decision; the random bytes are available everywhere.
export function random_uuid(source: Crypto = crypto): string {
  if (typeof source.randomUUID === "function") {
    try {
      return source.randomUUID();
    } catch {
      // fall through to the manual form
    }
  }
  const bytes = source.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
