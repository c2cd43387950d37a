import type { BootInfo, ThemeSetting } from "../backend/types";

export const dark_query = "(prefers-color-scheme: dark)";

type MatchMedia = (query: string) => MediaQueryList;

/**
 * Puts the chosen theme on the root element. "system" keeps following the operating system while it
 * stays chosen; the returned function stops that when the choice changes.
 */
export function apply_theme(root: HTMLElement, setting: ThemeSetting, match_media: MatchMedia | undefined): () => void {
  if (setting !== "system") {
    root.dataset.theme = setting;
    return () => {};
  }
  let query: MediaQueryList | null = null;
  try {
    query = match_media?.(dark_query) ?? null;
  } catch {
    query = null;
  }
  const follow = () => {
    root.dataset.theme = query?.matches ? "dark" : "light";
  };
  follow();
  query?.addEventListener?.("change", follow);
  return () => query?.removeEventListener?.("change", follow);
}

export function apply_brand(doc: Document, info: BootInfo): void {
  doc.documentElement.dataset.brand = info.brand;
  doc.title = info.brandName;
}
