import { open_key_dialog, retry_key } from "../actions/key_actions";
import { tool_name } from "../backend/tools";
import { fail_texts, failure_title } from "../i18n/problem_texts";
import { useApp } from "../ui/app_context";
import { Banner } from "../ui/Banner";
import { Button } from "../ui/controls";
import { DiagnosticsButton } from "../ui/Diagnostics";
import { Icon } from "../ui/icons";

/** The one alert above the tool list: the first of these situations that applies. */
export function HomeAlert() {
  const { model, state, view, t, upload } = useApp();
  const diagnostics = <DiagnosticsButton upload={upload} t={t} />;
  const workspace = <Button onClick={() => model.open_page("workspace")}>{t("workspace")}</Button>;

  if (state.failures.length > 0) {
    const names = state.failures.map((f) => tool_name(f.tool)).join(", ");
    const texts = [...new Set(state.failures.map((f) => failure_title(t, f.problem)))];
    return (
      <Banner
        error
        title={t("partT", { t: names })}
        body={texts.join(" ")}
        actions={
          <>
            <Button onClick={() => model.update({ failures: [] })}>{t("gotit")}</Button>
            <Button kind="tonal" disabled={state.busy} onClick={() => void retry_key(model)}>
              {t("retry")}
            </Button>
            {diagnostics}
          </>
        }
      />
    );
  }
  const error = state.modelsError;
  if (view.keyProblem && error) {
    return (
      <Banner
        error
        title={t("eAuth")}
        body={t(error === "bad" ? "eAuthB" : fail_texts[error])}
        actions={
          <>
            {workspace}
            <Button kind="filled" onClick={() => open_key_dialog(model)}>
              {t("chgKey")}
            </Button>
            {diagnostics}
          </>
        }
      />
    );
  }
  if (error) {
    const net = error === "net";
    return (
      <Banner
        error
        title={t(net ? "eNet" : "eBusy")}
        body={net ? `${t("eNetB")} ${t("offlineB")}` : t("eBusyB")}
        actions={
          <>
            <Button onClick={() => model.refresh_all()}>{t("retry")}</Button>
            {diagnostics}
          </>
        }
      />
    );
  }
  if (view.noModels) {
    return (
      <Banner
        title={t("noModels")}
        body={t("noModelsB")}
        actions={
          <>
            {workspace}
            <Button kind="tonal" onClick={() => open_key_dialog(model)}>
              {t("chgKey")}
            </Button>
          </>
        }
      />
    );
  }
  if (state.currentBalance && state.currentBalance.amount <= 0) {
    return (
      <Banner
        title={t("zero")}
        actions={
          <Button kind="cta" onClick={() => model.open_page("workspace")}>
            <Icon name="plus" size={14} />
            {t("topup")}
          </Button>
        }
      />
    );
  }
  return null;
}
