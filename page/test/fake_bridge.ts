import type { Bridge } from "../src/backend/bridge";

export interface Call {
  command: string;
  args: Record<string, unknown>;
  settled: boolean;
  resolve(value: unknown): void;
  reject(value: unknown): void;
}

type Rule = { value: unknown } | { reject: unknown };

/**
 * A scripted shell bridge: commands with a rule answer at once (on the next microtask), the others
 * wait until the test settles them, so that answers can be made to arrive in any order.
 */
export class FakeBridge implements Bridge {
  readonly calls: Call[] = [];
  private readonly rules = new Map<string, Rule>();
  private readonly handlers = new Map<string, ((payload: unknown) => void)[]>();
  listen_fails = false;

  answer(command: string, value: unknown): this {
    this.rules.set(command, { value });
    return this;
  }

  refuse(command: string, rejection: unknown): this {
    this.rules.set(command, { reject: rejection });
    return this;
  }

  /** Commands without a rule stay pending until settled by the test. */
  hold(command: string): this {
    this.rules.delete(command);
    return this;
  }

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const call: Call = {
        command,
        args,
        settled: false,
        resolve: (v) => {
          call.settled = true;
          resolve(v);
        },
        reject: (v) => {
          call.settled = true;
          reject(v);
        },
      };
      this.calls.push(call);
      const rule = this.rules.get(command);
      if (rule && "value" in rule) call.resolve(structuredClone(rule.value));
      else if (rule) call.reject(rule.reject);
    });
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    if (this.listen_fails) return Promise.reject("no events");
    const list = this.handlers.get(event) ?? [];
    list.push(handler);
    this.handlers.set(event, list);
    return Promise.resolve(() => {
      const at = list.indexOf(handler);
      if (at >= 0) list.splice(at, 1);
    });
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) handler(payload);
  }

  listeners(event: string): number {
    return this.handlers.get(event)?.length ?? 0;
  }

  sent(command?: string): Call[] {
    return command ? this.calls.filter((c) => c.command === command) : this.calls;
  }

  names(): string[] {
    return this.calls.map((c) => c.command);
  }

  /** The oldest call of the command that is still open. */
  pending(command: string): Call {
    const call = this.calls.find((c) => c.command === command && !c.settled);
    if (!call) throw new Error(`no pending ${command}; sent: ${this.names().join(", ")}`);
    return call;
  }
}

/** Lets every answer already given travel through its promise chains. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 30; i++) await Promise.resolve();
}

/** A Storage in memory, or one that throws on every access. */
export function memory_storage(initial: Record<string, string> = {}, broken = false): Storage {
  const data = new Map(Object.entries(initial));
  const fail = () => {
    if (broken) throw new DOMException("storage disabled", "SecurityError");
  };
  return {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    key: (i) => [...data.keys()][i] ?? null,
    getItem: (k) => (fail(), data.get(k) ?? null),
    setItem: (k, v) => (fail(), void data.set(k, String(v))),
    removeItem: (k) => void data.delete(k),
  };
}
