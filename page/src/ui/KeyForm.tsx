import { useEffect, useRef, useState } from "preact/hooks";
import { submit_key } from "../actions/key_actions";
import { key_prefix } from "../build_values";
import { describe_problem } from "../i18n/problem_texts";
import { useApp } from "./app_context";
import { Button } from "./controls";
import { DiagnosticsButton } from "./Diagnostics";
import { Icon } from "./icons";

/**
 * The key field of the welcome screen and the change-key dialog, on the typed key the model keeps. The
 * text goes to the back end exactly as typed: it knows how to clean a pasted key, and the page must not
 * guess differently.
 *
 * `keepErrorPlace`: the place of the error is kept while there is none, so that nothing moves when one
 * comes or goes. `diagnostics`: the error carries the diagnostics button (the welcome screen may show
 * its own instead).
 */
export function KeyForm(props: { keepErrorPlace?: boolean; diagnostics?: boolean }) {
  const { keepErrorPlace = false, diagnostics = true } = props;
  const { model, state, t, upload } = useApp();
  const busy = state.keyChecking;
  const error = state.keyError;
  const [shown, set_shown] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  // Focused when drawn, and again once a check is over, so a rejected key can be fixed at once.
  useEffect(() => {
    if (!busy) field.current?.focus();
  }, [busy]);
  return (
    <form
      class={`key-form${keepErrorPlace ? ` keeps-error-place${diagnostics ? "" : " without-diagnostics"}` : ""}`}
      onSubmit={(event) => {
        event.preventDefault();
        void submit_key(model);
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
          // Read-only rather than disabled while a key is checked: a disabled field would drop the focus to the
          // page, and Escape or a screen reader would lose their place in the dialog.
          readOnly={busy}
          aria-busy={busy ? true : undefined}
          value={state.keyInput}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? "key-error" : undefined}
          onInput={(event) => model.update({ keyInput: event.currentTarget.value })}
        />
        <Button kind="text" iconButton aria-label={t(shown ? "hide" : "show")} onClick={() => set_shown(!shown)}>
          <Icon name={shown ? "eyeOff" : "eye"} size={18} />
        </Button>
      </div>
      {error || keepErrorPlace ? (
        <div class="key-error">
          {error ? (
            <>
              <p id="key-error" role="alert" class="alert-text">
                {describe_problem(t, error)}
              </p>
              {diagnostics ? <DiagnosticsButton upload={upload} t={t} /> : null}
            </>
          ) : null}
        </div>
      ) : null}
    </form>
  );
}
