import type { ComponentChildren } from "preact";
import { Icon, type IconName } from "./icons";

export function Banner(props: {
  title: string;
  body?: string | null;
  error?: boolean;
  icon?: IconName;
  actions?: ComponentChildren;
  className?: string;
  /** The banner is all a screen shows: its title is then the screen's heading. */
  heading?: boolean;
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
      {/* Text and actions share a column beside the icon: actions that wrap stay under the text. */}
      <div class="banner-content">
        <div class="banner-text">
          {props.heading ? <h1 class="banner-title">{props.title}</h1> : <strong class="banner-title">{props.title}</strong>}
          {props.body ? <span class="banner-body">{props.body}</span> : null}
        </div>
        {props.actions ? <div class="banner-actions">{props.actions}</div> : null}
      </div>
    </section>
  );
}
