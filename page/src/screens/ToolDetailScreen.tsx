import { useRef } from "preact/hooks";
import { run_connect, run_test, toggle_tool } from "../actions/tool_actions";
import { tool_name } from "../backend/tools";
import type { ToolStatus } from "../backend/types";
import { flag_title } from "../i18n/problem_texts";
import { useApp } from "../ui/app_context";
import { Button, OutArrow, StatusDot, Switch } from "../ui/controls";
import { Icon } from "../ui/icons";
import { ModelPicker } from "../ui/ModelPicker";
import { TestResult } from "./TestResult";
import { ToolBanner } from "./ToolBanner";
import { ToolPicture } from "./ToolRow";

function DetailStatus({ tool, missing }: { tool: ToolStatus; missing: boolean }) {
  const { t } = useApp();
  const flagged = !missing && tool.flag !== null;
  const dot = missing ? "plain" : flagged ? "error" : tool.connected ? "on" : "plain";
  const text = missing ? t("missing") : flagged ? flag_title(t, tool.flag) : t(tool.connected ? "on" : "off");
  return (
    <p class={`status-line detail-status${flagged ? " is-error" : ""}`}>
      <StatusDot kind={dot} />
      {text}
    </p>
  );
}

export function ToolDetailScreen() {
  const { model, state, view, t } = useApp();
  // Where the tool's operations are started from, so that their outcomes can take the focus over.
  const heading = useRef<HTMLHeadingElement>(null);
  const picker = useRef<HTMLSelectElement>(null);
  const test_button = useRef<HTMLButtonElement>(null);
  const tool = view.selectedStatus;
  if (!tool) return null;
  const name = tool_name(tool.id);
  const ours = view.isOurs(tool);
  const missing = !tool.installed && !tool.connected;
  const healthy = ours && !tool.flag;
  const testing = state.testState === "run";
  return (
    <main class="page detail">
      <div class="detail-head">
        <ToolPicture id={tool.id} size={48} />
        <div class="detail-title">
          <h1 ref={heading} tabIndex={-1} class="detail-name">
            {name}
          </h1>
          <DetailStatus tool={tool} missing={missing} />
        </div>
        <div class="detail-switch">
          {missing ? (
            <>
              <Button kind="tonal" onClick={() => model.open_page(`install-${tool.id}`)}>
                {t("official")}
              </Button>
              <Button onClick={() => void model.refresh_tools()}>{t("rescan")}</Button>
            </>
          ) : (
            <>
              <span class="switch-label" aria-hidden="true">
                {t("useBrand")}
              </span>
              <Switch
                on={ours}
                label={t("useBrand")}
                disabled={view.switchDisabled(tool)}
                onClick={() => toggle_tool(model, tool)}
              />
            </>
          )}
        </div>
      </div>
      {missing ? null : <ToolBanner tool={tool} from={() => [heading.current, picker.current]} />}
      {healthy ? (
        <div class="group">
          <ModelPicker
            label={t("model")}
            note={t("applyNote", { t: name })}
            models={view.offeredModels}
            value={tool.model ?? ""}
            disabled={state.modelsError !== null}
            waiting={state.busy}
            selectRef={picker}
            onPick={(picked) => void run_connect(model, tool.id, picked, "changed")}
          />
          <div class="row">
            <div class="row-text">
              <p class="row-name">{t("test")}</p>
              <p class="row-sub">{t("fee")}</p>
            </div>
            <Button
              ref={test_button}
              disabled={testing || state.busy}
              focusableWhenDisabled
              onClick={() => void run_test(model, tool.id, tool.model ?? "")}
            >
              {t(testing ? "testing" : state.testState === "ok" ? "again" : "runTest")}
            </Button>
          </div>
          <TestResult tool={tool} from={test_button} />
        </div>
      ) : null}
      {!missing && tool.files.length > 0 ? (
        <section>
          <h2 class="section-label">{t(tool.connected ? "filesOn" : "files")}</h2>
          <div class="group files">
            {tool.files.map((file) => (
              <p key={file} class="paths copyable">
                {file}
              </p>
            ))}
          </div>
        </section>
      ) : null}
      <div class="detail-actions">
        {tool.connected && tool.flag !== "record" ? (
          <Button danger disabled={state.busy} onClick={() => model.update({ dialog: "restore" })}>
            <Icon name="restore" size={16} />
            {t("restore")}
          </Button>
        ) : null}
        <Button kind="text" onClick={() => model.open_page(`docs-${tool.id}`)}>
          {t("docs")}
          <OutArrow />
        </Button>
      </div>
    </main>
  );
}
