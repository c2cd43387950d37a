import type { BackendClient } from "./client";
import { fire_and_forget } from "./fire_and_forget";

export type UiErrorCode = "uncaught" | "rejection" | "render";

// Only stack frames may leave the page: an error's stack can carry the message again, and the message
// travels separately through the log, where the back end redacts it.
const frame_line = /^\s*at\s|@\S+:\d+(?::\d+)?$/;

export function report_ui_error(client: BackendClient, code: UiErrorCode, error: unknown, fallback: string = code): void {
  fire_and_forget(client.bridge, "report", { event: "error", kind: "ui", code });
  const is_error = is_error_object(error);
  const message = is_error ? String(error.message) : fallback;
  const stack = is_error ? stack_frames(error.stack) : "";
  try {
    client.logUiError(message, stack).then(ignore, ignore);
  } catch {
    // see fire_and_forget: a report must never raise another one
  }
}

export function stack_frames(stack: unknown): string {
  if (typeof stack !== "string") return "";
  return stack
    .split("\n")
    .filter((line) => frame_line.test(line))
    .join("\n");
}

function is_error_object(value: unknown): value is { message: unknown; stack?: unknown } {
  // instanceof fails for errors made in another realm (a frame, the test runner's context).
  return value instanceof Error || Object.prototype.toString.call(value) === "[object Error]";
}

function ignore(): void {}
