import type { ToolStatus } from "../backend/types";
import { useApp } from "../ui/app_context";
import { Button } from "../ui/controls";
import { Icon } from "../ui/icons";
import { UpdateBanner } from "../ui/UpdateBanner";
import { HomeAlert } from "./HomeAlert";
import { MissingToolChip, ToolRow } from "./ToolRow";

function ToolGroup({ label, tools }: { label: string; tools: ToolStatus[] }) {
  if (tools.length === 0) return null;
  return (
    <section class="tool-group">
      <h2 class="section-label">{label}</h2>
      <ul class="group">
        {tools.map((tool) => (
          <ToolRow key={tool.id} tool={tool} />
        ))}
      </ul>
    </section>
  );
}

export function HomeScreen() {
  const { model, state, view, t } = useApp();
  const list = state.toolList;
  const write = list.filter((tool) => tool.kind === "write");
  const connected = write.filter((tool) => tool.connected);
  const ready = write.filter((tool) => tool.installed && !tool.connected);
  const other = list.filter((tool) => tool.kind !== "write" && (tool.installed || tool.connected));
  const missing = list.filter((tool) => !tool.installed && !tool.connected);
  const healthy = connected.filter((tool) => !tool.flag).length;
  const available = state.updateState?.available ?? false;
  return (
    <main class="page home">
      {(available && !state.bannerDismissed) || view.installing ? <UpdateBanner dismissable /> : null}
      <HomeAlert />
      <div class="home-head">
        <div>
          <h1 class="home-title">{t("tools")}</h1>
          <p class="home-summary">{t("summary", { n: healthy })}</p>
        </div>
        <Button
          kind="text"
          onClick={() => {
            model.refresh_all();
            model.show_toast(`${t("rescan")} ✓`);
          }}
        >
          <Icon name="refresh" size={16} />
          {t("rescan")}
        </Button>
      </div>
      <ToolGroup label={t("gOn")} tools={connected} />
      <ToolGroup label={t("gReady")} tools={ready} />
      <ToolGroup label={t("gOther")} tools={other} />
      {missing.length > 0 ? (
        <section class="tool-group">
          <h2 class="section-label">{t("gMissing")}</h2>
          <ul class="missing-chips">
            {missing.map((tool) => (
              <MissingToolChip key={tool.id} tool={tool} />
            ))}
          </ul>
        </section>
      ) : null}
    </main>
  );
}
