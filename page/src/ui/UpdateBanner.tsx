import type { InstallState, LanguageCode, UpdateState } from "../backend/types";
import { number_locale } from "../i18n/languages";
import type { TextKey, Translator } from "../i18n/translate";
import { Banner } from "./Banner";
import { Button } from "./controls";
import { DiagnosticsButton } from "./Diagnostics";
import { useApp } from "./app_context";

export function format_progress(lang: LanguageCode, downloaded: number, total: number | null): string {
  const locale = number_locale(lang);
  if (total) {
    return new Intl.NumberFormat(locale, { style: "percent" }).format(Math.min(downloaded / total, 1));
  }
  return new Intl.NumberFormat(locale, { style: "unit", unit: "megabyte", maximumFractionDigits: 1 }).format(
    downloaded / 1_000_000,
  );
}

export interface UpdateBannerInput {
  updateState: UpdateState | null;
  installState: InstallState;
  checkFailed: boolean;
  required: boolean;
  lang: LanguageCode;
  blockedMode: boolean;
}

/** The banner's words and look, apart from its buttons: which of the many update situations shows. */
export function update_banner_text(t: Translator, s: UpdateBannerInput): { title: string; body: string | null; error: boolean } {
  const failed = s.installState === "failed";
  const available = s.updateState?.available ?? false;
  const title_key: TextKey = s.required
    ? "updRequired"
    : failed
      ? "updInstallFail"
      : available
        ? "upd"
        : s.blockedMode
          ? "blocked"
          : "updFail";
  const title = t(title_key, { v: s.updateState?.version ?? "" });
  let body: string | null = null;
  const install = s.installState;
  const progress = typeof install === "object" && install !== null ? install : null;
  if (failed) body = s.required ? t("updInstallFail") : null;
  else if (install === "starting") body = t("updStarting");
  else if (progress?.stage === "install") body = t("updInstalling");
  else if (progress?.stage === "download")
    body = t("updProgress", { n: format_progress(s.lang, progress.downloaded, progress.total) });
  else if (available && !s.updateState?.checked) body = t("updFail");
  else if (available && !s.required) body = t("updB");
  else if (s.blockedMode) body = t("blockedB");
  return { title, body, error: failed || (s.checkFailed && !available) };
}

export function UpdateBanner({
  dismissable = false,
  blockedMode = false,
  heading = false,
}: {
  dismissable?: boolean;
  blockedMode?: boolean;
  heading?: boolean;
}) {
  const { model, state, view, t, upload } = useApp();
  const failed = state.installState === "failed";
  const available = state.updateState?.available ?? false;
  const { title, body, error } = update_banner_text(t, {
    updateState: state.updateState,
    installState: state.installState,
    checkFailed: state.checkFailed,
    required: view.required,
    lang: state.lang,
    blockedMode,
  });
  const locked = state.busy || view.installing;
  return (
    <Banner
      title={title}
      body={body}
      error={error}
      icon={error ? "alert" : "download"}
      className="update-banner"
      heading={heading}
      actions={
        <>
          {view.required || available || blockedMode || failed ? (
            <Button kind={dismissable ? "outlined" : "filled"} disabled={locked} onClick={() => void model.run_install()}>
              {t("updNow")}
            </Button>
          ) : null}
          {view.required || failed || state.checkFailed || state.updateState?.checked === false || blockedMode ? (
            <Button onClick={() => model.open_page("update")}>{t("updDownload")}</Button>
          ) : null}
          {view.required ? (
            <Button disabled={locked} onClick={() => model.update({ dialog: "all" })}>
              {t("all")}
            </Button>
          ) : null}
          {view.required || failed || state.checkFailed || blockedMode ? <DiagnosticsButton upload={upload} t={t} /> : null}
          {dismissable && !view.installing ? (
            <Button kind="text" onClick={() => model.update({ bannerDismissed: true })}>
              {t("later")}
            </Button>
          ) : null}
        </>
      }
    />
  );
}
