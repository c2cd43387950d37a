import { BackendClient } from "../src/backend/client";
import { SafeStorage } from "../src/backend/storage";
import type { BootInfo, ToolStatus } from "../src/backend/types";
import { AppModel } from "../src/state/app_model";
import { FakeBridge, memory_storage } from "./fake_bridge";

/** What boot answers on a first start: no stored key, the service's own brand. */
export const boot_without_key: BootInfo = {
  key: null,
  keychainError: false,
  os: "win",
  version: "1.1.0",
  origin: "https://www.calvedo-api.io",
  brand: "calvedo",
  brandName: "Calvedo",
};

/** A writable tool's status: installed, not connected, no flag; extra overrides any of it. */
export function tool(id: string, extra: Partial<ToolStatus> = {}): ToolStatus {
  return { id, kind: "write", installed: true, connected: false, outdated: false, model: null, flag: null, detail: null, line: 0, files: [], ...extra } as ToolStatus;
}

/** A model over a scripted bridge, its storage in memory and holding `stored` at first. */
export function new_model(stored: Record<string, string> = {}, preferred_languages: string[] = ["en"]) {
  const bridge = new FakeBridge();
  const memory = memory_storage(stored);
  const storage = new SafeStorage(() => memory);
  const model = new AppModel({ client: new BackendClient(bridge), storage, preferred_languages });
  return { bridge, storage, model };
}
