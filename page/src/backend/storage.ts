// The web view's local storage can be missing, disabled or full; none of that may ever fail an action.
export class SafeStorage {
  constructor(private readonly open: () => Storage | null | undefined = () => window.localStorage) {}

  get(key: string): string | null {
    try {
      return this.open()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  set(key: string, value: string): void {
    try {
      this.open()?.setItem(key, value);
    } catch {
      // Dropped on purpose: a lost preference is better than a failed action.
    }
  }
}
