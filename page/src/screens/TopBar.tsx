import type { Page } from "../backend/types";
import { tool_name } from "../backend/tools";
import { useApp } from "../ui/app_context";
import { Button } from "../ui/controls";
import { format_balance } from "../ui/format_balance";
import { Icon } from "../ui/icons";
import { LanguageMenu } from "../ui/LanguageMenu";

export function TopBar({ page }: { page: Page }) {
  const { model, state, view, t } = useApp();
  return (
    <header class="top-bar">
      <div class="top-bar-title">
        {page === "home" ? (
          <>
            <img class="brand-logo" src={view.logoPath} alt="" width={26} height={26} />
            <span class="brand-name">{view.brandName}</span>
          </>
        ) : (
          <>
            <Button kind="text" iconButton aria-label={t("back")} onClick={() => model.go_to("home")}>
              <Icon name="back" size={18} />
            </Button>
            {page === "settings" ? <h1 class="top-bar-heading">{t("settings")}</h1> : null}
            {page === "detail" && view.selectedStatus ? (
              <span class="top-bar-heading">{tool_name(view.selectedStatus.id)}</span>
            ) : null}
          </>
        )}
      </div>
      <div class="balance-control">
        <span class="balance-value">
          <Icon name="wallet" size={16} />
          <span class="sr-only">{t("balance")} </span>
          <span class="mono">{format_balance(state.lang, state.currentBalance)}</span>
        </span>
        <Button kind="cta" className="balance-topup" onClick={() => model.open_page("workspace")}>
          <Icon name="plus" size={14} />
          {t("topup")}
        </Button>
      </div>
      <LanguageMenu lang={state.lang} label={t("lang")} onSelect={(code) => model.set_lang(code)} />
      <Button
        kind="text"
        iconButton
        className="settings-button"
        aria-label={t("settings")}
        aria-current={page === "settings" ? "page" : undefined}
        onClick={() => model.go_to("settings")}
      >
        <Icon name="settings" size={18} />
      </Button>
    </header>
  );
}
