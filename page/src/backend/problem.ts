import type { Problem } from "./types";

/** What a rejection means to a caller that expects a Problem: anything else (the shell's own texts,
 *  argument errors) is shown as the generic file failure rather than as nothing. */
export function normalize_problem(value: unknown): Problem {
  if (typeof value === "object" && value !== null && "type" in value) return value as Problem;
  return { type: "file", error: { kind: "io" }, file: "" };
}
