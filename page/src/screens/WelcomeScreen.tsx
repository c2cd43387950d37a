import { cancel_key_check, submit_key } from "../actions/key_actions";
import { useApp } from "../ui/app_context";
import { Button, OutArrow } from "../ui/controls";
import { DiagnosticsButton } from "../ui/Diagnostics";
import { KeyForm } from "../ui/KeyForm";
import { LanguageMenu } from "../ui/LanguageMenu";

export function WelcomeScreen() {
  const { model, state, view, t, upload } = useApp();
  const steps = ["s1", "s2", "s3"] as const;
  const checking = state.keyChecking;
  const keychainError = state.bootInfo?.keychainError ?? false;
  return (
    <div class="welcome">
      <div class="welcome-bar">
        <LanguageMenu lang={state.lang} label={t("lang")} onSelect={(code) => model.set_lang(code)} fullName />
      </div>
      <main class="welcome-main">
        <div class="welcome-column">
          <img class="welcome-logo" src={view.logoPath} alt="" width={52} height={52} />
          <div class="welcome-heading">
            <h1 class="welcome-title">{t("welcome")}</h1>
            <p class="welcome-tag">{t(keychainError ? "keyAgain" : "tag")}</p>
          </div>
          {/* The diagnostics button has one place here, below (see welcome-after), so the error's kept place is
              only as tall as its words. */}
          <KeyForm keepErrorPlace diagnostics={false} />
          <Button
            kind="filled"
            large
            className="welcome-continue"
            disabled={checking || state.keyInput.trim() === ""}
            onClick={() => void submit_key(model)}
          >
            {t(checking ? "verifying" : "cont")}
          </Button>
          {/* Cancel while a key is checked, else the way to a key and, after a failure, the diagnostics
              button: one place of one height for all of them. */}
          <div class="welcome-after">
            {checking ? (
              <Button onClick={() => cancel_key_check(model)}>{t("cancel")}</Button>
            ) : (
              <>
                <p class="welcome-nokey">
                  {t("noKey")}{" "}
                  <button type="button" class="link-button" onClick={() => model.open_page("keys")}>
                    {t("getKey")}
                    <OutArrow />
                  </button>
                </p>
                {keychainError || state.keyError ? <DiagnosticsButton upload={upload} t={t} /> : null}
              </>
            )}
          </div>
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
