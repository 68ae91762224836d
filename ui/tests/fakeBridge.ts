// A stand-in for the desktop shell's page bridge: it records every command call, answers
// through handlers the test sets, and lets the test push engine events.
import type { BridgeEvent, PageBridge } from '../src/lib/bridge';

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: { name: string; args: Record<string, unknown> }[];
  // An answer per command: a value or a function of the arguments; a thrown value rejects.
  answer(name: string, handler: Handler | unknown): void;
  emit(event: string, payload: unknown): void;
  listeners(event: string): number;
  // Holds back the grant of every later subscription until release() is called.
  holdGrants(): { release: () => void };
}

export function installBridge(): FakeBridge {
  const calls: FakeBridge['calls'] = [];
  const answers = new Map<string, Handler>();
  const subs = new Map<string, Set<(e: BridgeEvent) => void>>();
  let gate: Promise<void> | null = null;

  const bridge: PageBridge = {
    invoke(name, args) {
      calls.push({ name, args });
      const handler = answers.get(name);
      if (!handler) return Promise.reject('Command ' + name + ' not found');
      try {
        return Promise.resolve(handler(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      const set = subs.get(event) ?? new Set();
      subs.set(event, set);
      set.add(handler);
      const unlisten = () => {
        set.delete(handler);
      };
      return gate ? gate.then(() => unlisten) : Promise.resolve(unlisten);
    },
  };
  window.__VANTREL__ = bridge;

  return {
    calls,
    answer(name, handler) {
      answers.set(name, typeof handler === 'function' ? (handler as Handler) : () => handler);
    },
    emit(event, payload) {
      for (const h of [...(subs.get(event) ?? [])]) h({ event, payload });
    },
    listeners(event) {
      return subs.get(event)?.size ?? 0;
    },
    holdGrants() {
      let release = () => {};
      gate = new Promise<void>((r) => {
        release = r;
      });
      return { release };
    },
  };
}

// A promise whose settling the test decides.
export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
