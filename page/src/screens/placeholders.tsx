import { tool_name } from "../backend/tools";
import { useApp } from "../ui/app_context";

// Stand-ins that keep the start-up flow whole until the real screens take their place.

export function HomeScreen() {
  const { t, view } = useApp();
  return (
    <main class="page">
      <header class="page-head">
        <img class="brand-logo" src={view.logoPath} alt="" width={26} height={26} />
        <h1 class="home-title">{t("tools")}</h1>
      </header>
    </main>
  );
}

export function DetailScreen() {
  const { view } = useApp();
  return (
    <main class="page">
      <h1 class="home-title">{view.selectedStatus ? tool_name(view.selectedStatus.id) : ""}</h1>
    </main>
  );
}

export function SettingsScreen() {
  const { t } = useApp();
  return (
    <main class="page">
      <h1 class="home-title">{t("settings")}</h1>
    </main>
  );
}
