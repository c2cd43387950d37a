import { useLayoutEffect, useRef } from "preact/hooks";

// Where the focus goes when what held it goes away. A keyboard or screen-reader user whose focus falls to
// the page as a whole starts again from the top; the page keeps it on the control that was used, or on
// what shows the outcome, or at least on the heading of the screen now shown.

/** The focus is on nothing in particular: the page as a whole. */
export function focus_is_lost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || active === document.documentElement;
}

/** Gives the focus to the heading of the screen shown, outside any dialog. */
export function focus_screen_heading(): void {
  const heading = [...document.querySelectorAll<HTMLElement>(".app h1")].find((h) => !h.closest("dialog"));
  if (!heading) return;
  if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
  heading.focus();
}

type Places = () => readonly (HTMLElement | null | undefined)[];

/**
 * For an element that shows the outcome of an operation: when it appears it takes the focus, if the focus
 * is lost or still where the operation was started (one of `from`). A user who has moved on keeps their
 * place. When it goes while holding the focus (its own Retry started the operation again), the focus goes
 * back to the first of `from` that can take it. The element should be focusable (tabIndex -1) and named
 * by its outcome.
 */
export function useFocusOnArrival<T extends HTMLElement>(from: Places) {
  const ref = useRef<T>(null);
  const places = useRef(from);
  places.current = from;
  useLayoutEffect(() => {
    const element = ref.current;
    const active = document.activeElement;
    if (focus_is_lost() || places.current().includes(active as HTMLElement)) element?.focus();
    return () => {
      if (!element?.contains(document.activeElement)) return;
      for (const place of places.current()) {
        place?.focus();
        if (place && document.activeElement === place) return;
      }
    };
  }, []);
  return ref;
}
