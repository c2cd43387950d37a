import { useEffect, useState } from "preact/hooks";

interface Store<T> {
  readonly state: T;
  subscribe(listener: () => void): () => void;
}

/** The store's current state, redrawing the caller whenever it is replaced. */
export function useStore<T>(store: Store<T>): T {
  const [state, set_state] = useState(() => store.state);
  useEffect(() => {
    const sync = () => set_state(() => store.state);
    const unsubscribe = store.subscribe(sync);
    // A change between drawing and subscribing would otherwise go unseen.
    sync();
    return unsubscribe;
  }, [store]);
  return state;
}
