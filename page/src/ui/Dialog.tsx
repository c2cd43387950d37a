import type { ComponentChildren } from "preact";
import { useContext, useEffect, useId, useRef } from "preact/hooks";
import { focus_screen_heading } from "./focus";
import { OpenDialogsContext } from "./open_dialogs";

/**
 * A modal dialog of the web view. Escape goes through onClose instead of closing the element itself,
 * so that the state, not the browser, decides whether the dialog may go (an upload in flight may not).
 */
export function Dialog(props: {
  title: string;
  onClose: () => void;
  actions?: ComponentChildren;
  children?: ComponentChildren;
  className?: string;
}) {
  const ref = useRef<HTMLDialogElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  const open_dialogs = useContext(OpenDialogsContext);
  const on_close = useRef(props.onClose);
  on_close.current = props.onClose;
  const heading = useId();
  // Read while drawing, before any effect below (a field that focuses itself) moves the focus.
  const opener = useRef<Openers | null>(null);
  opener.current ??= openers_of(document.activeElement);

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    (dialog as RememberingDialog).openers = opener.current;
    try {
      if (!dialog.open) dialog.showModal();
    } catch {
      dialog.setAttribute("open", "");
    }
    const cancel = (event: Event) => {
      event.preventDefault();
      on_close.current();
    };
    dialog.addEventListener("cancel", cancel);
    const own_layer = layer.current;
    if (own_layer) open_dialogs?.opened(own_layer);
    return () => {
      dialog.removeEventListener("cancel", cancel);
      if (own_layer) open_dialogs?.closed(own_layer);
      if (dialog.open) dialog.close();
      const back = [opener.current?.element, opener.current?.fallback].find((e) => e?.isConnected);
      back?.focus();
      // The opener may be gone with its page (a connect opens the tool's page) or disabled while what it
      // started runs: the screen's heading then holds the place, rather than the page as a whole.
      if (!back || document.activeElement !== back) focus_screen_heading();
    };
  }, []);

  return (
    <dialog ref={ref} class={`dialog${props.className ? ` ${props.className}` : ""}`} aria-labelledby={heading}>
      <h2 id={heading} class="dialog-title">
        {props.title}
      </h2>
      <div class="dialog-body">{props.children}</div>
      {props.actions ? <div class="dialog-actions">{props.actions}</div> : null}
      {/* Where a notice shows while this dialog is the top one; the page draws nothing else in it. */}
      <div ref={layer} class="dialog-layer" />
    </dialog>
  );
}

interface Openers {
  element: HTMLElement | null;
  /** Where the focus goes when the element is gone: a dialog that replaced another one (a restore
   *  followed by its kept list) returns the focus to what opened the first. */
  fallback: HTMLElement | null;
}

type RememberingDialog = HTMLDialogElement & { openers?: Openers | null };

function openers_of(active: Element | null): Openers {
  const element = active instanceof HTMLElement ? active : null;
  const outer = element?.closest("dialog") as RememberingDialog | null | undefined;
  return { element, fallback: outer?.openers?.element ?? outer?.openers?.fallback ?? null };
}
