import type { Bridge } from "./bridge";

// Usage events and error reports must never surface a failure: a rejection left unhandled here would
// come back through the unhandled-rejection listener as a new error report, and so on forever.
export function fire_and_forget(bridge: Bridge, command: string, args: Record<string, unknown>): void {
  try {
    bridge.invoke(command, args).then(ignore, ignore);
  } catch {
    // A bridge that throws instead of rejecting is treated the same way.
  }
}

function ignore(): void {}
