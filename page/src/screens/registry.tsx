import type { ComponentChildren, FunctionComponent } from "preact";
import type { DialogKind, Page } from "../backend/types";
import { HomeScreen, DetailScreen, SettingsScreen } from "./placeholders";

/**
 * Which component draws each screen behind the welcome screen, and the frame around them. A screen
 * reads everything it needs through useApp(); adding one is adding its entry here.
 */
export const screens: Record<Exclude<Page, "welcome">, FunctionComponent> = {
  home: HomeScreen,
  detail: DetailScreen,
  settings: SettingsScreen,
};

/** The frame of the screens above: a bar on top and a scroll area that takes the rest. */
export const ScreenFrame: FunctionComponent<{ page: Page; children: ComponentChildren }> = ({ children }) => (
  <>{children}</>
);

/** The dialogs the dialog host can open; a kind without an entry draws nothing. */
export const dialogs: Partial<Record<DialogKind, FunctionComponent>> = {};

/** While an update is required these are the only dialogs that still open. */
export const dialogs_while_required: readonly DialogKind[] = ["all", "kept", "removeFail"];
