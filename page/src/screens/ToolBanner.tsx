import { open_connect_dialog, update_models } from "../actions/tool_actions";
import { tool_name } from "../backend/tools";
import type { ToolFlag, ToolStatus } from "../backend/types";
import { describe_problem, flag_texts, problem_flag } from "../i18n/problem_texts";
import { useApp } from "../ui/app_context";
import { Banner, type BannerProps } from "../ui/Banner";
import { Button } from "../ui/controls";
import { DiagnosticsButton } from "../ui/Diagnostics";
import { useFocusOnArrival } from "../ui/focus";
import { UpdateBanner } from "../ui/UpdateBanner";

const file_flags: readonly ToolFlag[] = ["parse", "perm", "race", "io"];
const error_flags: readonly ToolFlag[] = [...file_flags, "record"];

type Places = () => readonly (HTMLElement | null | undefined)[];

/** The outcome of an operation started on the page: it takes the focus when it comes (see
 *  useFocusOnArrival); `from` are the places the operation is started from. */
function OutcomeBanner({ from, ...props }: BannerProps & { from: Places }) {
  const ref = useFocusOnArrival<HTMLElement>(from);
  return <Banner {...props} focusRef={ref} />;
}

/** At most one banner on a tool's page: the last operation's problem, the tool's own flag, the result
 *  of a connect, or the offer of new models. */
export function ToolBanner({ tool, from }: { tool: ToolStatus; from: Places }) {
  const { model, state, view, t, upload } = useApp();
  const name = tool_name(tool.id);
  const diagnostics = <DiagnosticsButton upload={upload} t={t} />;
  const last = state.lastError;
  const pf = last ? problem_flag(last) : null;

  if (last && !pf) return <OutcomeBanner key="problem" from={from} error title={describe_problem(t, last)} actions={diagnostics} />;

  const flag = pf?.flag ?? tool.flag;
  if (!flag) {
    if (state.connectResult) return <OutcomeBanner key={state.connectResult} from={from} title={t(state.connectResult, { t: name })} />;
    if (tool.connected && tool.outdated) {
      return (
        <Banner
          title={t("newModels")}
          body={t("newModelsB", { t: name })}
          actions={
            <Button
              kind="tonal"
              disabled={state.busy || state.modelsError !== null}
              onClick={() => update_models(model, tool)}
            >
              {t("updModels")}
            </Button>
          }
        />
      );
    }
    return null;
  }
  if (flag === "blocked") return <UpdateBanner blockedMode />;

  const texts = flag_texts[flag];
  const line = pf ? pf.line : tool.line;
  const detail = (pf ? pf.detail : tool.detail) ?? "";
  let body: string | null = null;
  if (flag === "parse" && line === 0) body = t("eShapeB", { f: detail });
  else if (texts.body) body = t(texts.body, { t: name, f: detail, n: line, h: tool.detail ?? "" });
  if (body !== null && flag === "perm" && detail !== "") body = `${body} ${detail}`;

  const retry = () => {
    model.update({ lastError: null });
    void model.refresh_tools();
    if (!tool.connected && pf) open_connect_dialog(model, tool.id);
  };
  const banner: BannerProps = {
    error: error_flags.includes(flag),
    title: t(texts.title),
    body,
    actions: (
      <>
        {file_flags.includes(flag) ? <Button onClick={retry}>{t("retry")}</Button> : null}
        {flag === "other" ? (
          <Button kind="filled" disabled={view.switchDisabled(tool)} onClick={() => open_connect_dialog(model, tool.id)}>
            {t("useCV")}
          </Button>
        ) : null}
        {flag === "drift" ? (
          <Button kind="tonal" disabled={view.switchDisabled(tool)} onClick={() => open_connect_dialog(model, tool.id)}>
            {t("reconnect")}
          </Button>
        ) : null}
        {error_flags.includes(flag) ? diagnostics : null}
      </>
    ),
  };
  // A file problem of the last operation reads as the flag it stands for, and is that operation's outcome.
  return pf ? <OutcomeBanner key="file-problem" from={from} {...banner} /> : <Banner key="flag" {...banner} />;
}
