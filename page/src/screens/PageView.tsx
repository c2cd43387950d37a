import { useLayoutEffect, useRef } from "preact/hooks";
import { describe_problem } from "../i18n/problem_texts";
import { useApp } from "../ui/app_context";
import { Banner } from "../ui/Banner";
import { Button } from "../ui/controls";
import { DiagnosticsButton } from "../ui/Diagnostics";
import { focus_is_lost, focus_screen_heading } from "../ui/focus";
import { UpdateBanner } from "../ui/UpdateBanner";
import { ScreenFrame, screens } from "./registry";
import { WelcomeScreen } from "./WelcomeScreen";

export function PageView() {
  const { model, state, view, t, upload } = useApp();
  // A screen that replaces another takes the focus on its heading when the focus went with the old one
  // (the button that led here was on it); the first screen leaves it where the window put it.
  const shown = useRef(state.page);
  useLayoutEffect(() => {
    if (shown.current === state.page) return;
    shown.current = state.page;
    if (focus_is_lost()) focus_screen_heading();
  }, [state.page]);
  if (state.bootInfo === null && state.bootError !== null) {
    return (
      <main class="centered boot-failed">
        <Banner
          error
          heading
          title={describe_problem(t, state.bootError)}
          actions={
            <>
              <Button kind="filled" onClick={() => model.retry_boot()}>
                {t("retry")}
              </Button>
              <DiagnosticsButton upload={upload} t={t} />
            </>
          }
        />
      </main>
    );
  }
  if (state.bootInfo === null || state.updateState === null) {
    return (
      <main class="centered loading">
        <span class="spinner" aria-hidden="true" />
        <div role="status">
          <h1 class="loading-text">{t("loading")}</h1>
        </div>
      </main>
    );
  }
  if (view.required) {
    return (
      <main class="centered required">
        <UpdateBanner heading />
      </main>
    );
  }
  if (state.page === "welcome" || (state.page === "detail" && view.selectedStatus === null)) {
    return <WelcomeScreen />;
  }
  const Screen = screens[state.page];
  return (
    <ScreenFrame page={state.page}>
      {/* keyed by page: every screen opens scrolled to the top */}
      <div class="scroll" key={state.page}>
        <Screen />
      </div>
    </ScreenFrame>
  );
}
