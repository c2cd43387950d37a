import { tool_name } from "../backend/tools";
import type { FailKind, Problem, ToolFlag, ToolId } from "../backend/types";
import type { TextKey, Translator } from "./translate";

export const fail_texts: Record<FailKind, TextKey> = {
  bad: "kBad",
  off: "kOff",
  expired: "kExp",
  quota: "kQuota",
  denied: "kDenied",
  balance: "eBal",
  model: "eModel",
  net: "eNet",
  busy: "eBusy",
};

/** The failures that mean the key itself is unusable, as opposed to the service or the network. */
export const key_problem_fails: readonly FailKind[] = ["bad", "off", "expired", "quota", "denied"];

export const flag_texts: Record<ToolFlag, { title: TextKey; body: TextKey | null }> = {
  drift: { title: "eDrift", body: "eDriftB" },
  other: { title: "eOther", body: "eOtherB" },
  mdm: { title: "eMdm", body: null },
  blocked: { title: "blocked", body: "blockedB" },
  parse: { title: "eParse", body: "eParseB" },
  perm: { title: "ePerm", body: "ePermB" },
  race: { title: "eRace", body: "eRaceB" },
  io: { title: "eIo", body: "eIoB" },
  record: { title: "eRecord", body: "eRecordB" },
};

export interface ProblemFlag {
  flag: ToolFlag;
  detail: string;
  line: number;
}

export function problem_flag(problem: Problem): ProblemFlag | null {
  if (problem?.type !== "file") return null;
  const kind = problem.error?.kind;
  const flag: ToolFlag = kind === "permission" ? "perm" : kind === "race" || kind === "record" || kind === "parse" ? kind : "io";
  const line = problem.error && "line" in problem.error ? (problem.error.line ?? 0) : 0;
  return { flag, detail: problem.file ?? "", line };
}

export function describe_problem(t: Translator, problem: Problem): string {
  const both = (a: TextKey, b: TextKey) => `${t(a)}. ${t(b)}`;
  switch (problem.type) {
    case "keychain":
      return both("eKeychain", "eKeychainB");
    case "blocked":
      return t("blocked");
    case "api":
      if (problem.fail === "net") return both("eNet", "eNetB");
      if (problem.fail === "busy") return both("eBusy", "eBusyB");
      if (fail_texts[problem.fail]) return t(fail_texts[problem.fail]);
      // A word this page does not know reads as the generic failure, never as an empty line.
      return both("eIo", "eIoB");
    default:
      return both("eIo", "eIoB");
  }
}

/** The words of a problem toast. A tool's import link that the system refused went to no application:
 *  the tool is missing or has not registered its links, which is what the toast then says. */
export function describe_notice(t: Translator, problem: Problem & { importing?: ToolId }): string {
  if (problem.importing && problem.type === "refused") return t("importNoApp", { t: tool_name(problem.importing) });
  return describe_problem(t, problem);
}

/** The title of a tool's flag, or the empty text without one. */
export function flag_title(t: Translator, flag: ToolFlag | null): string {
  return flag ? t(flag_texts[flag].title) : "";
}

/** The short text of one failure of an operation over several tools: its flag's title, or the
 *  generic file text for a problem that is not about a file. */
export function failure_title(t: Translator, problem: Problem): string {
  const pf = problem_flag(problem);
  return t(pf ? flag_texts[pf.flag].title : "eIo");
}
