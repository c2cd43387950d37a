import type { ComponentChildren } from "preact";
import { Icon, type IconName } from "./icons";

export function Banner(props: {
  title: string;
  body?: string | null;
  error?: boolean;
  icon?: IconName;
  actions?: ComponentChildren;
  className?: string;
}) {
  const icon = props.icon ?? (props.error ? "alert" : "info");
  return (
    <section
      role={props.error ? "alert" : "status"}
      class={`banner ${props.error ? "banner-error" : "banner-info"}${props.className ? ` ${props.className}` : ""}`}
    >
      <span class="banner-icon">
        <Icon name={icon} size={18} />
      </span>
      <p class="banner-text">
        <strong>{props.title}</strong>
        {props.body ? <span class="banner-body">{props.body}</span> : null}
      </p>
      {props.actions ? <div class="banner-actions">{props.actions}</div> : null}
    </section>
  );
}
