import { useApp } from "../ui/app_context";
import { dialogs, dialogs_while_required } from "./registry";

export function DialogHost() {
  const { state, view } = useApp();
  if (state.dialog === null) return null;
  if (view.required && !dialogs_while_required.includes(state.dialog)) return null;
  const Dialog = dialogs[state.dialog];
  return Dialog ? <Dialog /> : null;
}
