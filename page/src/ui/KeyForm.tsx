import { useEffect, useRef, useState } from "preact/hooks";
import type { Problem } from "../backend/types";
import { key_prefix } from "../build_values";
import { describe_problem } from "../i18n/problem_texts";
import { useApp } from "./app_context";
import { Button } from "./controls";
import { DiagnosticsButton } from "./Diagnostics";
import { Icon } from "./icons";

/**
 * The key field of the welcome screen and the change-key dialog. The text goes to the back end exactly
 * as typed: it knows how to clean a pasted key, and the page must not guess differently.
 */
export function KeyForm(props: {
  value: string;
  error: Problem | null;
  busy: boolean;
  onChange: (text: string) => void;
  onSubmit: () => void;
}) {
  const { t, upload } = useApp();
  const [shown, set_shown] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  // Focused when drawn, and again once a check is over, so a rejected key can be fixed at once.
  useEffect(() => {
    if (!props.busy) field.current?.focus();
  }, [props.busy]);
  return (
    <form
      class="key-form"
      onSubmit={(event) => {
        event.preventDefault();
        props.onSubmit();
      }}
    >
      <label class="key-label" for="key">
        {t("keyL")}
      </label>
      <div class="key-field">
        <input
          ref={field}
          id="key"
          autofocus
          class="mono"
          // (the cast: the typings tie some attributes to one type, and this field is both in turn)
          type={(shown ? "text" : "password") as "text"}
          autoComplete="off"
          spellcheck={false}
          autoCapitalize="off"
          placeholder={`${key_prefix}…`}
          disabled={props.busy}
          value={props.value}
          aria-invalid={props.error ? true : undefined}
          aria-describedby={props.error ? "key-error" : undefined}
          onInput={(event) => props.onChange(event.currentTarget.value)}
        />
        <Button kind="text" iconButton aria-label={t(shown ? "hide" : "show")} onClick={() => set_shown(!shown)}>
          <Icon name={shown ? "eyeOff" : "eye"} size={18} />
        </Button>
      </div>
      {props.error ? (
        <div class="key-error">
          <p id="key-error" role="alert" class="alert-text">
            {describe_problem(t, props.error)}
          </p>
          <DiagnosticsButton upload={upload} t={t} />
        </div>
      ) : null}
    </form>
  );
}
