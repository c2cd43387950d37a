import { useApp } from "../ui/app_context";
import { LanguageMenu } from "../ui/LanguageMenu";

export function WelcomeScreen() {
  const { model, state, view, t } = useApp();
  const steps = ["s1", "s2", "s3"] as const;
  return (
    <div class="welcome">
      <div class="welcome-bar">
        <LanguageMenu lang={state.lang} label={t("lang")} onSelect={(code) => model.set_lang(code)} fullName />
      </div>
      <main class="welcome-main">
        <div class="welcome-column">
          <img class="welcome-logo" src={view.logoPath} alt="" width={52} height={52} />
          <h1 class="welcome-title">{t("welcome")}</h1>
          <p class="welcome-tag">{t(state.bootInfo?.keychainError ? "keyAgain" : "tag")}</p>
          <p class="welcome-nokey">
            {t("noKey")}{" "}
            <button type="button" class="link-button" onClick={() => model.open_page("keys")}>
              {t("getKey")} ↗
            </button>
          </p>
        </div>
        <ol class="welcome-steps">
          {steps.map((key, i) => (
            <li key={key}>
              <span class="step-number mono" aria-hidden="true">
                {i + 1}
              </span>
              <span>{t(key)}</span>
            </li>
          ))}
        </ol>
      </main>
    </div>
  );
}
