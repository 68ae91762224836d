import { act, render } from '@testing-library/react';
import { StrictMode, useEffect } from 'react';
import { describe, expect, it } from 'vitest';
import {
  HISTORY_LIMIT,
  SnapshotProvider,
  useSnapshot,
  type SnapshotState,
} from '../src/lib/snapshot';
import { deferred, installBridge } from './fakeBridge';
import { sample } from './sample';

function Probe({ into }: { into: { s?: SnapshotState } }) {
  const s = useSnapshot();
  useEffect(() => {
    into.s = s;
  });
  return null;
}

async function mount() {
  const h: { s?: SnapshotState } = {};
  const view = render(
    <StrictMode>
      <SnapshotProvider>
        <Probe into={h} />
      </SnapshotProvider>
    </StrictMode>,
  );
  await act(async () => {});
  return { h, view };
}

const ts = (s?: SnapshotState) => s!.history.map((x) => x.ts);

describe('SnapshotProvider', () => {
  it('starts from the history, then appends events, never holding more than 120', async () => {
    const bridge = installBridge();
    bridge.answer(
      'get_history',
      Array.from({ length: 118 }, (_, i) => sample({ ts: i })),
    );
    const { h } = await mount();
    expect(h.s!.connected).toBe(true);
    expect(h.s!.history).toHaveLength(118);
    expect(h.s!.latest!.ts).toBe(117);
    expect(bridge.listeners('snapshot')).toBe(1);

    for (let i = 118; i < 125; i++) act(() => bridge.emit('snapshot', sample({ ts: i })));
    expect(h.s!.history).toHaveLength(HISTORY_LIMIT);
    expect(ts(h.s)[0]).toBe(5);
    expect(ts(h.s)[HISTORY_LIMIT - 1]).toBe(124);
    expect(h.s!.latest!.ts).toBe(124);
  });

  it('lets the history reply replace events that came before it', async () => {
    const bridge = installBridge();
    const reply = deferred<unknown>();
    bridge.answer('get_history', () => reply.promise);
    const { h } = await mount();
    act(() => bridge.emit('snapshot', sample({ ts: 900 })));
    expect(ts(h.s)).toEqual([900]);
    await act(async () => reply.resolve([sample({ ts: 1 }), sample({ ts: 2 })]));
    expect(ts(h.s)).toEqual([1, 2]);
    expect(h.s!.latest!.ts).toBe(2);
  });

  it('stays disconnected after a failed history until the first event', async () => {
    const bridge = installBridge();
    bridge.answer('get_history', () => {
      throw 'sin motor';
    });
    const { h } = await mount();
    expect(h.s).toMatchObject({ connected: false, latest: null, history: [] });
    act(() => bridge.emit('snapshot', sample({ ts: 5 })));
    expect(h.s!.connected).toBe(true);
    expect(h.s!.latest!.ts).toBe(5);
  });

  it('connects with an empty history and no latest sample', async () => {
    const bridge = installBridge();
    bridge.answer('get_history', []);
    const { h } = await mount();
    expect(h.s).toMatchObject({ connected: true, latest: null, history: [] });
  });

  it('never connects outside the shell', async () => {
    const { h } = await mount();
    expect(h.s).toMatchObject({ connected: false, latest: null, history: [] });
  });

  it('ends a subscription granted only after the provider went away', async () => {
    const bridge = installBridge();
    bridge.answer('get_history', []);
    const grant = bridge.holdGrants();
    const { view } = await mount();
    view.unmount();
    expect(bridge.listeners('snapshot')).toBeGreaterThan(0);
    await act(async () => grant.release());
    expect(bridge.listeners('snapshot')).toBe(0);
  });
});
