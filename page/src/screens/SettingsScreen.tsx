import type { ComponentChildren } from "preact";
import { useId } from "preact/hooks";
import { open_key_dialog } from "../actions/key_actions";
import type { ThemeSetting } from "../backend/types";
import { languages } from "../i18n/languages";
import type { TextKey } from "../i18n/translate";
import { useApp } from "../ui/app_context";
import { Button, StatusDot } from "../ui/controls";
import { DiagnosticsButton } from "../ui/Diagnostics";
import { format_balance } from "../ui/format_balance";
import { Icon } from "../ui/icons";
import { UpdateBanner } from "../ui/UpdateBanner";

const appearances: readonly { theme: ThemeSetting; key: TextKey }[] = [
  { theme: "system", key: "sys" },
  { theme: "light", key: "light" },
  { theme: "dark", key: "dark" },
];

function Section({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <section>
      <h2 class="section-label">{label}</h2>
      <div class="group">{children}</div>
    </section>
  );
}

function Row(props: { name: ComponentChildren; sub?: ComponentChildren; children?: ComponentChildren; nameFor?: string }) {
  return (
    <div class="row">
      <div class="row-text">
        {props.nameFor ? (
          <label class="row-name" for={props.nameFor}>
            {props.name}
          </label>
        ) : (
          <p class="row-name">{props.name}</p>
        )}
        {props.sub ? <p class="row-sub">{props.sub}</p> : null}
      </div>
      {props.children}
    </div>
  );
}

export function SettingsScreen() {
  const { model, state, view, t, upload } = useApp();
  const language = useId();
  const update = state.updateState;
  const failed = state.installState === "failed";
  const upToDate =
    update?.checked === true && !update.available && !state.manualCheck && !state.checkFailed && state.installState === null;
  const banner = (update?.available ?? false) || state.checkFailed || state.installState !== null;
  return (
    <main class="page settings">
      <Section label={t("gGeneral")}>
        <Row name={t("lang")} nameFor={language}>
          <span class="select-wrap lang-select">
            <select
              id={language}
              class="select"
              value={state.lang}
              onChange={(event) => model.set_lang(event.currentTarget.value as typeof state.lang)}
            >
              {languages.map((l) => (
                <option key={l.code} value={l.code} lang={l.code}>
                  {l.native}
                </option>
              ))}
            </select>
            <Icon name="down" size={14} />
          </span>
        </Row>
        <Row name={t("appear")}>
          <div class="segments" role="group" aria-label={t("appear")}>
            {appearances.map((a) => (
              <button
                type="button"
                key={a.theme}
                class="segment"
                aria-pressed={state.theme === a.theme}
                onClick={() => model.pick_theme(a.theme)}
              >
                {t(a.key)}
              </button>
            ))}
          </div>
        </Row>
      </Section>

      <Section label={t("gAccount")}>
        <Row name={t("keyL")} sub={<span class="mono copyable">{state.bootInfo?.key ?? ""}</span>}>
          <Button onClick={() => open_key_dialog(model)}>{t("chgKey")}</Button>
        </Row>
        <Row name={t("balance")} sub={<span class="mono">{format_balance(state.lang, state.currentBalance)}</span>}>
          <Button kind="cta" onClick={() => model.open_page("workspace")}>
            <Icon name="plus" size={14} />
            {t("topup")}
          </Button>
        </Row>
      </Section>

      <Section label={t("gMaint")}>
        <Row name={t("allTools")} sub={t("allB")}>
          <Button disabled={state.busy} onClick={() => model.update({ dialog: "all" })}>
            {t("all")}
          </Button>
        </Row>
        {state.checkFailed || failed ? null : (
          <Row name={t("diag")} sub={t("diagB")}>
            <DiagnosticsButton upload={upload} t={t} />
          </Row>
        )}
      </Section>

      <Section label={t("gAbout")}>
        <Row
          name={`${t("version")} ${state.bootInfo?.version ?? ""}`}
          sub={
            upToDate ? (
              <span class="status-line">
                <StatusDot kind="on" />
                {t("upToDate")}
              </span>
            ) : null
          }
        >
          <Button disabled={state.manualCheck || view.installing} onClick={() => void model.run_update_check()}>
            {t("check")}
          </Button>
        </Row>
        {banner ? (
          <div class="row banner-row">
            <UpdateBanner />
          </div>
        ) : null}
      </Section>

      <div class="settings-foot">
        <Button kind="text" danger disabled={state.busy} onClick={() => model.update({ dialog: "remove" })}>
          {t("discLong")}
        </Button>
      </div>
    </main>
  );
}
