import type { ComponentChildren, Ref } from "preact";
import { useId } from "preact/hooks";
import { Icon, type IconName } from "./icons";

export interface BannerProps {
  title: string;
  body?: string | null;
  error?: boolean;
  icon?: IconName;
  actions?: ComponentChildren;
  className?: string;
  /** The banner is all a screen shows: its title is then the screen's heading. */
  heading?: boolean;
  /** A banner that can be given the focus (it shows an outcome): named by its title, described by its body. */
  focusRef?: Ref<HTMLElement>;
}

export function Banner(props: BannerProps) {
  const icon = props.icon ?? (props.error ? "alert" : "info");
  const id = useId();
  const focusable = props.focusRef !== undefined;
  return (
    <section
      ref={props.focusRef}
      tabIndex={focusable ? -1 : undefined}
      aria-labelledby={focusable ? `${id}-title` : undefined}
      aria-describedby={focusable && props.body ? `${id}-body` : undefined}
      role={props.error ? "alert" : "status"}
      class={`banner ${props.error ? "banner-error" : "banner-info"}${props.className ? ` ${props.className}` : ""}`}
    >
      <span class="banner-icon">
        <Icon name={icon} size={18} />
      </span>
      {/* Text and actions share a column beside the icon: actions that wrap stay under the text. */}
      <div class="banner-content">
        <div class="banner-text">
          {props.heading ? (
            <h1 id={`${id}-title`} class="banner-title">
              {props.title}
            </h1>
          ) : (
            <strong id={`${id}-title`} class="banner-title">
              {props.title}
            </strong>
          )}
          {props.body ? (
            <span id={`${id}-body`} class="banner-body">
              {props.body}
            </span>
          ) : null}
        </div>
        {props.actions ? <div class="banner-actions">{props.actions}</div> : null}
      </div>
    </section>
  );
}
