import type { Ref } from "preact";
import { useId } from "preact/hooks";
import { group_models } from "../backend/tools";
import { Icon } from "./icons";

/**
 * The model select of the tool page and the connect dialog. Whatever value the caller holds is always
 * an option (the first, when no group lists it), so the select shows exactly what a connect would send.
 */
export function ModelPicker(props: {
  label: string;
  note?: string;
  models: readonly string[];
  value: string;
  disabled?: boolean;
  /** Disabled while a pick it started runs, but keeping the focus (see Button's focusableWhenDisabled). */
  waiting?: boolean;
  selectRef?: Ref<HTMLSelectElement>;
  onPick: (id: string) => void;
}) {
  const id = useId();
  const groups = group_models(props.models);
  const listed = groups.some((g) => g.models.includes(props.value));
  const disabled = props.disabled || props.models.length === 0;
  const waiting = !disabled && props.waiting;
  // Only Tab (and Escape, for a dialog around it) may leave a waiting picker; nothing may change it.
  const hold_keys = (event: KeyboardEvent) => {
    if (event.key !== "Tab" && event.key !== "Escape") event.preventDefault();
  };
  return (
    <div class="row picker-row">
      <div class="row-text">
        <label class="row-name" for={id}>
          {props.label}
        </label>
        {props.note ? <p class="row-sub">{props.note}</p> : null}
      </div>
      <span class="select-wrap model-select">
        <select
          id={id}
          ref={props.selectRef}
          class="select mono"
          value={props.value}
          disabled={disabled}
          aria-disabled={waiting ? "true" : undefined}
          onKeyDown={waiting ? hold_keys : undefined}
          onMouseDown={waiting ? (event) => event.preventDefault() : undefined}
          onChange={(event) => {
            if (waiting) event.currentTarget.value = props.value;
            else props.onPick(event.currentTarget.value);
          }}
        >
          {listed ? null : <option value={props.value}>{props.value === "" ? "—" : props.value}</option>}
          {groups.map((g) => (
            <optgroup key={g.label} label={g.label}>
              {g.models.map((m) => (
                <option key={m} value={m}>
                  {m}
                </option>
              ))}
            </optgroup>
          ))}
        </select>
        <Icon name="down" size={14} />
      </span>
    </div>
  );
}
