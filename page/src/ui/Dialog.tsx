import type { ComponentChildren } from "preact";
import { useEffect, useId, useRef } from "preact/hooks";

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
  const on_close = useRef(props.onClose);
  on_close.current = props.onClose;
  const heading = useId();

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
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
    return () => {
      dialog.removeEventListener("cancel", cancel);
      if (dialog.open) dialog.close();
      if (opener?.isConnected) opener.focus();
    };
  }, []);

  return (
    <dialog ref={ref} class={`dialog${props.className ? ` ${props.className}` : ""}`} aria-labelledby={heading}>
      <h2 id={heading} class="dialog-title">
        {props.title}
      </h2>
      <div class="dialog-body">{props.children}</div>
      {props.actions ? <div class="dialog-actions">{props.actions}</div> : null}
    </dialog>
  );
}
