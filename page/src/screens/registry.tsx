import type { ComponentChildren, FunctionComponent } from "preact";
import type { DialogKind, Page } from "../backend/types";
import { ChangeKeyDialog } from "../dialogs/ChangeKeyDialog";
import { RemoveKeyDialog, RestoreAllDialog, RestoreDialog } from "../dialogs/confirm_dialogs";
import { ConnectDialog } from "../dialogs/ConnectDialog";
import { KeptDialog, RemoveFailDialog } from "../dialogs/result_dialogs";
import { GuideDialog, ImportDialog } from "../dialogs/tool_help_dialogs";
import { HomeScreen } from "./HomeScreen";
import { SettingsScreen } from "./SettingsScreen";
import { ToolDetailScreen } from "./ToolDetailScreen";
import { TopBar } from "./TopBar";

/**
 * Which component draws each screen behind the welcome screen, and the frame around them. A screen
 * reads everything it needs through useApp(); adding one is adding its entry here.
 */
export const screens: Record<Exclude<Page, "welcome">, FunctionComponent> = {
  home: HomeScreen,
  detail: ToolDetailScreen,
  settings: SettingsScreen,
};

/** The frame of the screens above: a bar on top and a scroll area that takes the rest. */
export const ScreenFrame: FunctionComponent<{ page: Page; children: ComponentChildren }> = ({ page, children }) => (
  <>
    <TopBar page={page} />
    {children}
  </>
);

/** The dialogs the dialog host can open; a kind without an entry draws nothing. */
export const dialogs: Partial<Record<DialogKind, FunctionComponent>> = {
  connect: ConnectDialog,
  restore: RestoreDialog,
  kept: KeptDialog,
  key: ChangeKeyDialog,
  remove: RemoveKeyDialog,
  all: RestoreAllDialog,
  import: ImportDialog,
  guide: GuideDialog,
  removeFail: RemoveFailDialog,
};

/** While an update is required these are the only dialogs that still open. */
export const dialogs_while_required: readonly DialogKind[] = ["all", "kept", "removeFail"];
