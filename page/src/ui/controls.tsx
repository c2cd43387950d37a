import type { ButtonHTMLAttributes, ComponentChildren } from "preact";

export type ButtonKind = "outlined" | "filled" | "text" | "tonal" | "cta";

type ButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type" | "class" | "className"> & {
  kind?: ButtonKind;
  className?: string;
  danger?: boolean;
  large?: boolean;
  iconButton?: boolean;
  /** Disabled, but keeps the focus: for a button that is disabled by what it has just started, so that
   *  the focus stays where the user left it instead of falling to the page. */
  focusableWhenDisabled?: boolean;
  children?: ComponentChildren;
};

/** Always a plain button: a submit button inside the key form would reload the page. */
export function Button(props: ButtonProps) {
  const { kind = "outlined", className, danger, large, iconButton, focusableWhenDisabled, children, ...rest } = props;
  const classes = ["btn", `btn-${kind}`];
  if (danger) classes.push("danger");
  if (large) classes.push("large");
  if (iconButton) classes.push("icon-button");
  if (className) classes.push(className);
  if (focusableWhenDisabled && rest.disabled) {
    const { disabled: _, onClick: __, ...focusable } = rest;
    return (
      <button type="button" class={classes.join(" ")} aria-disabled="true" {...focusable}>
        {children}
      </button>
    );
  }
  return (
    <button type="button" class={classes.join(" ")} {...rest}>
      {children}
    </button>
  );
}

export function Switch(props: { on: boolean; label: string; disabled?: boolean; onClick?: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      class="switch"
      aria-checked={props.on}
      aria-label={props.label}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      <span class="knob" />
    </button>
  );
}

export type DotKind = "plain" | "on" | "error";

export function StatusDot({ kind }: { kind: DotKind }) {
  return <span class={`dot dot-${kind}`} aria-hidden="true" />;
}

/** The arrow after a link that leaves the program; screen readers would read it out as a symbol name. */
export function OutArrow() {
  return <span aria-hidden="true"> ↗</span>;
}
