import { act, render } from '@testing-library/react';
import { useEffect } from 'react';
import { describe, expect, it } from 'vitest';
import { useCommandData, type CommandData } from '../src/lib/useCommandData';
import { deferred } from './fakeBridge';

type Load = (dep: string) => Promise<string>;

function Probe({
  load,
  dep,
  into,
}: {
  load: Load;
  dep: string;
  into: { d?: CommandData<string> };
}) {
  const d = useCommandData(() => load(dep), [dep]);
  useEffect(() => {
    into.d = d;
  });
  return null;
}

describe('useCommandData', () => {
  it('loads when shown and keeps the old data beside a failed reload', async () => {
    const answers: (() => Promise<string>)[] = [
      () => Promise.resolve('primera'),
      () => Promise.reject('El motor no responde'),
    ];
    const h: { d?: CommandData<string> } = {};
    render(<Probe load={() => answers.shift()!()} dep="x" into={h} />);
    expect(h.d).toMatchObject({ data: null, error: null, loading: true });
    await act(async () => {});
    expect(h.d).toMatchObject({ data: 'primera', error: null, loading: false });

    await act(() => h.d!.reload());
    expect(h.d).toMatchObject({ data: 'primera', error: 'El motor no responde', loading: false });
  });

  it('keeps the data during a reload and lets setData replace it', async () => {
    const next = deferred<string>();
    const answers = [Promise.resolve('a'), next.promise];
    const h: { d?: CommandData<string> } = {};
    render(<Probe load={() => answers.shift()!} dep="x" into={h} />);
    await act(async () => {});
    act(() => void h.d!.reload());
    expect(h.d).toMatchObject({ data: 'a', loading: true, error: null });
    act(() => h.d!.setData('cambiado'));
    expect(h.d!.data).toBe('cambiado');
    await act(async () => next.resolve('b'));
    expect(h.d).toMatchObject({ data: 'b', loading: false });
  });

  it('loads again when a dependency changes and drops a slower answer of the old one', async () => {
    const pending = new Map<string, ReturnType<typeof deferred<string>>>();
    const load: Load = (dep) => {
      const d = deferred<string>();
      pending.set(dep, d);
      return d.promise;
    };
    const h: { d?: CommandData<string> } = {};
    const view = render(<Probe load={load} dep="competitive" into={h} />);
    view.rerender(<Probe load={load} dep="balanced" into={h} />);
    await act(async () => pending.get('balanced')!.resolve('consejos balanced'));
    expect(h.d).toMatchObject({ data: 'consejos balanced', loading: false });
    await act(async () => pending.get('competitive')!.resolve('consejos competitive'));
    expect(h.d!.data).toBe('consejos balanced');
  });
});
