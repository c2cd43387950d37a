import { tool_name } from "../backend/tools";
import { failure_title, problem_flag } from "../i18n/problem_texts";
import { useApp } from "../ui/app_context";
import { Button } from "../ui/controls";
import { DiagnosticsButton } from "../ui/Diagnostics";
import { Dialog } from "../ui/Dialog";

// What a restore left behind: the user's own changes it kept, and the tools it could not restore.

export function KeptDialog() {
  const { model, state, t } = useApp();
  const close = () => model.update({ dialog: null });
  return (
    <Dialog
      title={t("keptT", { n: state.keptChanges.length })}
      onClose={close}
      actions={
        <Button kind="filled" onClick={close}>
          {t("gotit")}
        </Button>
      }
    >
      <div>
        {state.keptChanges.map((entry, i) => (
          <p key={i} class="paths copyable">
            {entry}
          </p>
        ))}
      </div>
    </Dialog>
  );
}

export function RemoveFailDialog() {
  const { model, state, t, upload } = useApp();
  // Emptied on close, so the home alert never shows these failures as a key change's afterwards.
  const close = () => model.update({ failures: [], dialog: null });
  return (
    <Dialog
      title={t("partFail", { t: state.failures.map((f) => tool_name(f.tool)).join(", ") })}
      onClose={close}
      actions={
        <>
          <DiagnosticsButton upload={upload} t={t} />
          <Button kind="filled" onClick={close}>
            {t("gotit")}
          </Button>
        </>
      }
    >
      <ul class="failure-list">
        {state.failures.map((failure, i) => {
          const detail = problem_flag(failure.problem)?.detail;
          return (
            <li key={i}>
              <p>
                {tool_name(failure.tool)}: {failure_title(t, failure.problem)}
              </p>
              {detail ? <p class="paths copyable">{detail}</p> : null}
            </li>
          );
        })}
      </ul>
    </Dialog>
  );
}
