// The two page bridges the engine gives the page (the loopback one, the native window's), run
// as they are written in the engine's sources: how a command's arguments leave the page.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it, vi } from 'vitest';

// The script held by `const char* kBridge = R"JS(...)JS";` in an engine source file, or a
// script file of its own.
function bridgeScript(source: string): string {
  // A path, not a URL object: under jsdom `URL` is jsdom's, which Node.js 18's fs refuses.
  const file = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src', 'shell', source);
  const text = readFileSync(file, 'utf8');
  if (source.endsWith('.js')) return text;
  const m = /const char\* kBridge = R"JS\(([\s\S]*?)\)JS";/.exec(text);
  if (!m) throw new Error('no bridge script in ' + source);
  return m[1];
}

// Runs a bridge script against a window of its own and answers its bridge object.
function load(source: string, globals: Record<string, unknown>) {
  const win: Record<string, unknown> = { ...globals };
  new Function('window', 'fetch', 'Blob', bridgeScript(source))(win, globals.fetch, Blob);
  return win.__VANTREL__ as { invoke(name: string, args?: unknown): Promise<unknown> };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('the loopback bridge', () => {
  const served = () => {
    const fetch = vi.fn(
      (_target: string, _init: RequestInit) =>
        Promise.resolve({ ok: true, text: () => Promise.resolve('3') }) as Promise<Response>,
    );
    return { fetch, bridge: load('assets.cpp', { fetch }) };
  };

  it('sends a file as the body itself, the other arguments in the query', async () => {
    const { fetch, bridge } = served();
    const log = new File(['FrameTime\n7\n'], 'log.csv', { type: 'text/csv' });
    await expect(bridge.invoke('bench_import', { id: 7, csv: log })).resolves.toBe(3);
    const [target, init] = fetch.mock.calls[0];
    expect(target).toBe(
      '/invoke/bench_import?file=csv&args=' + encodeURIComponent(JSON.stringify({ id: 7 })),
    );
    expect(init.body).toBe(log);
    expect(init.method).toBe('POST');
  });

  it.each([
    ['no arguments', undefined, '{}'],
    ['text arguments', { id: 7, csv: 'FrameTime\n7\n' }, '{"id":7,"csv":"FrameTime\\n7\\n"}'],
    ['a list', ['a'], '["a"]'],
  ])('keeps the JSON body for %s', async (_what, args, body) => {
    const { fetch, bridge } = served();
    await bridge.invoke('bench_import', args);
    const [target, init] = fetch.mock.calls[0];
    expect(target).toBe('/invoke/bench_import');
    expect(init.body).toBe(body);
    expect((init.headers as Record<string, string>)['Content-Type']).toBe('application/json');
  });
});

describe("the native window's bridge", () => {
  it('reads a file as text and sends it through the memory file', async () => {
    const piped: unknown[][] = [];
    const messages: unknown[] = [];
    const pipe = (...sent: unknown[]) => {
      piped.push(sent);
      return true;
    };
    const bridge = load('gtk/page_bridge.js', {
      webkit: { messageHandlers: { vantrel: { postMessage: (m: unknown) => messages.push(m) } } },
      __vantrelPipe: pipe,
    });
    const text = 'x'.repeat(1 << 20);
    const log = new File([text], 'log.csv');
    // jsdom's File has no text(): the page's browser has, and the script uses it.
    Object.defineProperty(log, 'text', { value: () => Promise.resolve(text) });
    void bridge.invoke('bench_import', { id: 7, csv: log });
    await vi.waitFor(() => expect(piped).toHaveLength(1));
    const [, name, rest, key, pieces] = piped[0];
    expect([name, rest, key]).toEqual(['bench_import', '{"id":7}', 'csv']);
    expect((pieces as string[]).join('')).toBe(text);
    expect(messages).toEqual([]);
  });
});
