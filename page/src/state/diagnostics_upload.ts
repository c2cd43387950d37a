import type { BackendClient } from "../backend/client";
import type { UploadDialogState, UploadError } from "../backend/types";

const known_errors: readonly UploadError[] = ["net", "tooMany", "tooLarge"];

/** One upload dialog and its button. The window has one; the crash screen runs its own. */
export class DiagnosticsUpload {
  private current: UploadDialogState = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly client: BackendClient) {}

  get state(): UploadDialogState {
    return this.current;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(state: UploadDialogState): void {
    this.current = state;
    for (const listener of [...this.listeners]) listener();
  }

  open(): void {
    if (this.current?.kind !== "uploading") this.set({ kind: "confirm" });
  }

  /** Closing while the upload runs would hide its outcome, so it is refused. */
  close(): void {
    if (this.current?.kind !== "uploading") this.set(null);
  }

  upload(): Promise<void> {
    if (this.current?.kind !== "confirm") return Promise.resolve();
    this.set({ kind: "uploading" });
    return this.client.uploadLogs().then(
      (receipt) => this.set({ kind: "done", receipt: String(receipt) }),
      (rejection) => {
        // Words from a newer back end, or anything unexpected, read as a server failure.
        const error = known_errors.find((e) => e === rejection) ?? "server";
        this.set({ kind: "error", error });
      },
    );
  }
}
