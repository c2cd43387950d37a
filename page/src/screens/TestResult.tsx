import { open_key_dialog } from "../actions/key_actions";
import { run_test } from "../actions/tool_actions";
import type { ComponentChildren, RefObject } from "preact";
import { useId } from "preact/hooks";
import type { FailKind, ToolStatus } from "../backend/types";
import type { TextKey } from "../i18n/translate";
import { fail_texts, key_problem_fails } from "../i18n/problem_texts";
import { useApp } from "../ui/app_context";
import { Button } from "../ui/controls";
import { DiagnosticsButton } from "../ui/Diagnostics";
import { useFocusOnArrival } from "../ui/focus";
import { Icon } from "../ui/icons";

const failure_bodies: Partial<Record<FailKind, TextKey>> = {
  balance: "eBalB",
  model: "eModelB",
  net: "eNetB",
  busy: "eBusyB",
};

/** The outcome of a test, which takes the focus from the test button when it comes (named by its title,
 *  described by its body, so that it says what happened). */
function ResultRow(props: { error?: boolean; title: string; body: string; actions?: ComponentChildren; from: RefObject<HTMLElement | null> }) {
  const ref = useFocusOnArrival<HTMLDivElement>(() => [props.from.current]);
  const id = useId();
  return (
    <div
      ref={ref}
      tabIndex={-1}
      class={`row result-row ${props.error ? "banner-error" : "banner-info"}`}
      role={props.error ? "alert" : "status"}
      aria-labelledby={`${id}-title`}
      aria-describedby={`${id}-body`}
    >
      <Icon name={props.error ? "alert" : "checkCircle"} size={18} />
      <div class="result-text">
        <p id={`${id}-title`} class="result-title">
          {props.title}
        </p>
        <p id={`${id}-body`} class="result-body">
          {props.body}
        </p>
        {props.actions ? <div class="result-actions">{props.actions}</div> : null}
      </div>
    </div>
  );
}

/** `from` is the test button, whose focus the result takes over. */
export function TestResult({ tool, from }: { tool: ToolStatus; from: RefObject<HTMLElement | null> }) {
  const { model, state, t, upload } = useApp();
  const result = state.testState;
  if (result === null || result === "run") return null;
  if (result === "ok") return <ResultRow title={t("ok")} body={t("okNote")} from={from} />;
  const diagnostics = <DiagnosticsButton upload={upload} t={t} />;
  if (key_problem_fails.includes(result)) {
    return (
      <ResultRow
        error
        from={from}
        title={t("eAuth")}
        body={t(result === "bad" ? "eAuthB" : fail_texts[result])}
        actions={
          <>
            <Button onClick={() => open_key_dialog(model)}>{t("chgKey")}</Button>
            {diagnostics}
          </>
        }
      />
    );
  }
  return (
    <ResultRow
      error
      from={from}
      title={t(fail_texts[result] ?? "eBusy")}
      body={t(failure_bodies[result] ?? "eBusyB")}
      actions={
        <>
          {result === "balance" ? (
            <Button kind="cta" onClick={() => model.open_page("workspace")}>
              <Icon name="plus" size={14} />
              {t("topup")}
            </Button>
          ) : null}
          {result === "net" || result === "busy" ? (
            <Button onClick={() => void run_test(model, tool.id, tool.model ?? "")}>{t("retry")}</Button>
          ) : null}
          {diagnostics}
        </>
      }
    />
  );
}
