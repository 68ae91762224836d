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
  const window = (pipe?: (...sent: unknown[]) => boolean) => {
    const messages: Record<string, unknown>[] = [];
    const globals: Record<string, unknown> = {
      webkit: {
        messageHandlers: {
          vantrel: { postMessage: (m: Record<string, unknown>) => messages.push(m) },
        },
      },
    };
    if (pipe) globals.__vantrelPipe = pipe;
    return { messages, bridge: load('gtk/page_bridge.js', globals) };
  };
  // jsdom's File has neither arrayBuffer() nor text(): the page's browser has both.
  const fileOf = (bytes: Uint8Array) => {
    const log = new File([bytes.slice()], 'log.csv');
    Object.defineProperty(log, 'arrayBuffer', {
      value: () => Promise.resolve(bytes.slice().buffer),
    });
    Object.defineProperty(log, 'text', {
      value: () => Promise.resolve(new TextDecoder().decode(bytes)),
    });
    return log;
  };
  // A byte-order mark and an invalid byte: the page reads them as a browser reads the file.
  const bytes = new Uint8Array([0xef, 0xbb, 0xbf, 0x46, 0x0a, 0xff, 0x37, 0x0a]);
  const text = 'F\n\ufffd7\n';

  it("sends a file's bytes as they are through the memory file", async () => {
    const piped: unknown[][] = [];
    const { messages, bridge } = window((...sent) => {
      piped.push(sent);
      return true;
    });
    void bridge.invoke('bench_import', { id: 7, csv: fileOf(bytes) });
    await vi.waitFor(() => expect(piped).toHaveLength(1));
    const [, name, rest, key, buffer] = piped[0];
    expect([name, rest, key]).toEqual(['bench_import', '{"id":7}', 'csv']);
    expect(buffer).toBeInstanceOf(ArrayBuffer);
    expect(new Uint8Array(buffer as ArrayBuffer)).toEqual(bytes);
    expect(messages).toEqual([]);
  });

  it('sends a long text in pieces through the memory file', async () => {
    const piped: unknown[][] = [];
    const { bridge } = window((...sent) => {
      piped.push(sent);
      return true;
    });
    const long = 'x'.repeat(1 << 20);
    void bridge.invoke('bench_import', { id: 7, csv: long });
    await vi.waitFor(() => expect(piped).toHaveLength(1));
    const [, , rest, key, pieces] = piped[0];
    expect([rest, key]).toEqual(['{"id":7}', 'csv']);
    expect((pieces as string[]).join('')).toBe(long);
  });

  it.each([
    ['a memory file that is refused', () => false],
    ['no memory file', undefined],
  ])("sends a file's text as a message with %s", async (_what, pipe) => {
    const { messages, bridge } = window(pipe);
    void bridge.invoke('bench_import', { id: 7, csv: fileOf(bytes) });
    await vi.waitFor(() => expect(messages).toHaveLength(1));
    expect(messages[0].name).toBe('bench_import');
    expect(JSON.parse(messages[0].args as string)).toEqual({ id: 7, csv: text });
  });
});
