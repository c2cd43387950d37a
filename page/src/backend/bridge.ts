// The only module that knows how the desktop shell exposes itself to the page. The shell injects
// `window.__calvedo` before the page's script runs; tests install a scripted stand-in of the same shape.

export type Unlisten = () => void;

export interface Bridge {
  /** Sends a command; settles with its answer or its rejection value. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Registers a handler for a back-end event; the handler receives the event's payload. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __calvedo?: Bridge;
  }
}

// Looked up on every call rather than once, so a page opened outside the shell fails per call (as a
// rejection the callers already handle) instead of failing to load.
export function shell_bridge(host: { __calvedo?: Bridge } = window): Bridge {
  const missing = () => Promise.reject("the desktop shell is not available");
  return {
    invoke(command, args) {
      const bridge = host.__calvedo;
      if (!bridge) return missing();
      try {
        return Promise.resolve(bridge.invoke(command, args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      const bridge = host.__calvedo;
      if (!bridge) return missing();
      try {
        return Promise.resolve(bridge.listen(event, handler));
      } catch (error) {
        return Promise.reject(error);
      }
    },
  };
}
