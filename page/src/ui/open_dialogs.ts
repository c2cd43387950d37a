import { createContext } from "preact";
import { useContext } from "preact/hooks";

/**
 * The modal dialogs open now, by the place each keeps for what has to show above it, in the order they
 * opened. A modal dialog dims everything outside it and makes it unreachable, so a notice that appears
 * while one is open is drawn inside the top one, in its layer.
 */
export class OpenDialogs {
  private layers: readonly HTMLElement[] = [];
  private readonly listeners = new Set<() => void>();

  /** The place inside the top dialog, or null while none is open. */
  get state(): HTMLElement | null {
    return this.layers.at(-1) ?? null;
  }

  opened(layer: HTMLElement): void {
    this.layers = [...this.layers, layer];
    this.changed();
  }

  closed(layer: HTMLElement): void {
    this.layers = this.layers.filter((l) => l !== layer);
    this.changed();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

/** The window's open dialogs; a dialog drawn outside the window (the crash screen's) has none to join. */
export const OpenDialogsContext = createContext<OpenDialogs | null>(null);

export function useOpenDialogs(): OpenDialogs {
  const value = useContext(OpenDialogsContext);
  if (!value) throw new Error("useOpenDialogs outside AppView");
  return value;
}
