import { useApp } from "../ui/app_context";
import { UpdateBanner } from "../ui/UpdateBanner";
import { ScreenFrame, screens } from "./registry";
import { WelcomeScreen } from "./WelcomeScreen";

export function PageView() {
  const { state, view, t } = useApp();
  if (state.bootInfo === null || state.updateState === null) {
    return (
      <div class="centered loading" role="status">
        <span class="spinner" aria-hidden="true" />
        <span>{t("loading")}</span>
      </div>
    );
  }
  if (view.required) {
    return (
      <div class="centered required">
        <UpdateBanner />
      </div>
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
