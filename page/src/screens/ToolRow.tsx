import { open_tool, toggle_tool } from "../actions/tool_actions";
import { tool_label } from "../backend/tools";
import type { ToolStatus } from "../backend/types";
import { flag_title } from "../i18n/problem_texts";
import { useApp } from "../ui/app_context";
import { Button, OutArrow, StatusDot, Switch } from "../ui/controls";
import { Icon } from "../ui/icons";

export function ToolPicture({ id, size }: { id: string; size: 22 | 34 | 48 }) {
  const label = tool_label(id);
  return (
    <span class={`tool-tile tile-${size}`}>
      <img src={label?.picture} alt="" width={size} height={size} />
    </span>
  );
}

export function ToolStatusLine({ tool }: { tool: ToolStatus }) {
  const { t } = useApp();
  if (tool.flag) {
    return (
      <span class="row-sub status-line is-error">
        <StatusDot kind="error" />
        {flag_title(t, tool.flag)}
      </span>
    );
  }
  if (tool.connected) {
    return (
      <span class="row-sub status-line">
        <StatusDot kind="on" />
        <span class="mono model-name copyable">{tool.model || "—"}</span>
        {tool.outdated ? ` · ${t("newModels")}` : null}
      </span>
    );
  }
  return (
    <span class="row-sub status-line">
      <StatusDot kind="plain" />
      {t("readySub")}
    </span>
  );
}

export function ToolRow({ tool }: { tool: ToolStatus }) {
  const { model, state, view, t } = useApp();
  const name = tool_label(tool.id)?.name ?? tool.id;
  const write = tool.kind === "write";
  return (
    <li class={`row tool-row${write ? " write-row" : ""}`}>
      <button type="button" class="row-main" onClick={() => open_tool(model, tool)}>
        <ToolPicture id={tool.id} size={34} />
        <span class="row-text">
          <span class="row-name">{name}</span>
          {write ? (
            <ToolStatusLine tool={tool} />
          ) : (
            <span class="row-sub">{t(tool.kind === "import" ? "importSub" : "guideSub")}</span>
          )}
        </span>
      </button>
      {write ? (
        <>
          <Switch
            on={view.isOurs(tool)}
            label={name}
            disabled={view.switchDisabled(tool)}
            onClick={() => toggle_tool(model, tool)}
          />
          <Button kind="text" iconButton className="chevron" aria-label={name} onClick={() => open_tool(model, tool)}>
            <Icon name="right" size={18} />
          </Button>
        </>
      ) : (
        <Button
          disabled={tool.kind === "import" && (state.busy || view.keyProblem)}
          onClick={() => toggle_tool(model, tool)}
        >
          {t(tool.kind === "import" ? "importBtn" : "guideBtn")}
        </Button>
      )}
    </li>
  );
}

export function MissingToolChip({ tool }: { tool: ToolStatus }) {
  const { model, t } = useApp();
  return (
    <li class="missing-chip">
      <button type="button" class="chip-main" onClick={() => open_tool(model, tool)}>
        <ToolPicture id={tool.id} size={22} />
        <span class="chip-name">{tool_label(tool.id)?.name ?? tool.id}</span>
      </button>
      <Button kind="text" className="chip-install" onClick={() => model.open_page(`install-${tool.id}`)}>
        {t("install")}
        <OutArrow />
      </Button>
    </li>
  );
}
