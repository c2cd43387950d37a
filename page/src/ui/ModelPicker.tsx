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
  onPick: (id: string) => void;
}) {
  const id = useId();
  const groups = group_models(props.models);
  const listed = groups.some((g) => g.models.includes(props.value));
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
          class="select mono"
          value={props.value}
          disabled={props.disabled || props.models.length === 0}
          onChange={(event) => props.onPick(event.currentTarget.value)}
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
