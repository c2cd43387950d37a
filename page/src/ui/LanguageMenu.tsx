import { useEffect, useId, useRef, useState } from "preact/hooks";
import type { LanguageCode } from "../backend/types";
import { languages, short_code } from "../i18n/languages";
import { Icon } from "./icons";

export function LanguageMenu(props: {
  lang: LanguageCode;
  label: string;
  onSelect: (code: LanguageCode) => void;
  fullName?: boolean;
}) {
  const [open, set_open] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const popup = useId();

  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) set_open(false);
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      // Escape here belongs to the menu, not to a dialog underneath.
      event.preventDefault();
      event.stopPropagation();
      set_open(false);
      button.current?.focus();
    };
    // "click" rather than "mousedown": Enter or Space on a button outside clicks without any mouse event.
    document.addEventListener("click", outside, true);
    document.addEventListener("keydown", escape, true);
    return () => {
      document.removeEventListener("click", outside, true);
      document.removeEventListener("keydown", escape, true);
    };
  }, [open]);

  const pick = (code: LanguageCode) => {
    props.onSelect(code);
    set_open(false);
    button.current?.focus();
  };

  // Tabbing out of the open popup would leave it open over whatever the focus moved to. Focus that
  // goes nowhere (a click on plain text, or on an item in a web view that does not focus buttons on
  // click) is left to the click handler above, which knows where the click landed.
  const leave = (event: FocusEvent) => {
    const next = event.relatedTarget;
    if (open && next instanceof Node && !root.current?.contains(next)) set_open(false);
  };

  const current = languages.find((l) => l.code === props.lang) ?? languages[0]!;
  return (
    <div class="lang-menu" ref={root} onFocusOut={leave}>
      <button
        ref={button}
        type="button"
        class={props.fullName ? "btn btn-outlined lang-button full" : "btn btn-text lang-button compact"}
        // The name holds what the button shows, so that what is seen can also be spoken to it.
        aria-label={`${props.label}: ${props.fullName ? current.native : short_code(current.code)}`}
        aria-haspopup="true"
        aria-expanded={open}
        aria-controls={popup}
        onClick={() => set_open(!open)}
      >
        <Icon name="globe" size={props.fullName ? 16 : 18} />
        {props.fullName ? (
          <>
            <span>{current.native}</span>
            <Icon name="down" size={14} />
          </>
        ) : (
          <span class="mono">{short_code(current.code)}</span>
        )}
      </button>
      <div id={popup} role="group" aria-label={props.label} class="lang-popup" hidden={!open}>
        {languages.map((l) => (
          <button
            type="button"
            key={l.code}
            lang={l.code}
            class="lang-item"
            aria-pressed={l.code === props.lang}
            onClick={() => pick(l.code)}
          >
            <span>{l.native}</span>
            {l.code === props.lang ? <Icon name="check" size={16} /> : null}
          </button>
        ))}
      </div>
    </div>
  );
}
