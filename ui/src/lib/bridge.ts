// The page's access to the desktop shell: the one global bridge object, command calls and
// event subscriptions. Nothing else in the interface touches the bridge.

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface PageBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __VANTREL__?: PageBridge;
  }
}

// The command that starts the application during development, named in the text below.
export const RUN_COMMAND = './scripts/run.sh';

export const OUTSIDE_SHELL_TEXT =
  'El motor de Vantrel no esta disponible: abre la aplicacion de escritorio de Vantrel (' +
  RUN_COMMAND +
  ').';

function pageBridge(): PageBridge | undefined {
  return typeof window === 'undefined' ? undefined : (window.__VANTREL__ ?? undefined);
}

// Whether the page runs inside the desktop shell; looked up anew at every call.
export function inShell(): boolean {
  return pageBridge() !== undefined;
}

// Calls one engine command. Outside the shell the promise is already rejected with a fixed
// text; it never throws.
export function invokeCommand<T = unknown>(
  name: string,
  args?: Record<string, unknown>,
): Promise<T> {
  const bridge = pageBridge();
  if (!bridge) return Promise.reject(OUTSIDE_SHELL_TEXT);
  try {
    return bridge.invoke(name, args ?? {}) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// The display text of any failure: a text unchanged, an error's message, anything else as JSON.
export function errorText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // a cyclic value: fall through to its plain text
  }
  return String(value);
}

// Subscribes to an engine event and returns the function that ends the subscription. The
// end may come before the shell has granted the subscription; it then takes effect as soon as
// the grant arrives. A refused subscription, or none outside the shell, is ignored.
export function subscribe<T>(event: string, handler: (payload: T) => void): () => void {
  const bridge = pageBridge();
  if (!bridge) return () => {};
  let ended = false;
  let unlisten: (() => void) | null = null;
  try {
    bridge
      .listen(event, (e) => {
        if (!ended) handler(e.payload as T);
      })
      .then(
        (fn) => {
          if (ended) fn();
          else unlisten = fn;
        },
        () => {},
      );
  } catch {
    // a bridge that throws instead of rejecting: no subscription
  }
  return () => {
    if (ended) return;
    ended = true;
    if (unlisten) unlisten();
  };
}
