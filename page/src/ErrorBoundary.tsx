import { Component, type ComponentChildren } from "preact";
import type { BackendClient } from "./backend/client";
import type { SafeStorage } from "./backend/storage";
import { report_ui_error } from "./backend/ui_errors";
import { CrashScreen } from "./CrashScreen";

interface Props {
  client: BackendClient;
  storage: SafeStorage;
  preferred_languages: readonly string[];
  children: ComponentChildren;
}

/** Once anything below fails to draw, the crash screen stays for the rest of the page's life: a half
 *  drawn window could offer actions on state that no longer holds together. */
export class ErrorBoundary extends Component<Props, { failed: boolean }> {
  override state = { failed: false };

  override componentDidCatch(error: unknown): void {
    report_ui_error(this.props.client, "render", error);
    this.setState({ failed: true });
  }

  override render() {
    if (this.state.failed) {
      return (
        <CrashScreen
          client={this.props.client}
          storage={this.props.storage}
          preferred_languages={this.props.preferred_languages}
        />
      );
    }
    return this.props.children;
  }
}
