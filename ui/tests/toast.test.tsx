import { act, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ToastProvider, useToast, type Toaster } from '../src/lib/toast';

function Grab({ into }: { into: { t?: Toaster } }) {
  const t = useToast();
  useEffect(() => {
    into.t = t;
  });
  return null;
}

function toastTexts() {
  return [...document.querySelectorAll('.toast')].map(
    (el) => (el.classList.contains('err') ? 'err:' : 'ok:') + el.textContent,
  );
}

describe('toasts', () => {
  it('keep a normal toast 3.5 s and an error toast 7 s, each from when it was added', () => {
    vi.useFakeTimers();
    const h: { t?: Toaster } = {};
    render(
      <ToastProvider>
        <Grab into={h} />
      </ToastProvider>,
    );
    act(() => h.t!.err('primero'));
    act(() => vi.advanceTimersByTime(1000));
    act(() => h.t!.ok('listo'));
    act(() => vi.advanceTimersByTime(1000));
    act(() => h.t!.err(new Error('segundo')));
    expect(toastTexts()).toEqual(['err:primero', 'ok:listo', 'err:segundo']);

    act(() => vi.advanceTimersByTime(2499)); // 4.499 s: the normal toast is 3.499 s old
    expect(toastTexts()).toEqual(['err:primero', 'ok:listo', 'err:segundo']);
    act(() => vi.advanceTimersByTime(1));
    expect(toastTexts()).toEqual(['err:primero', 'err:segundo']);

    act(() => vi.advanceTimersByTime(2500)); // 7 s after the first error
    expect(toastTexts()).toEqual(['err:segundo']);
    act(() => vi.advanceTimersByTime(1999));
    expect(toastTexts()).toEqual(['err:segundo']);
    act(() => vi.advanceTimersByTime(1));
    expect(toastTexts()).toEqual([]);
  });

  it('show an error value through its display text, as text', () => {
    const h: { t?: Toaster } = {};
    render(
      <ToastProvider>
        <Grab into={h} />
      </ToastProvider>,
    );
    act(() => h.t!.err({ a: 1 }));
    act(() => h.t!.ok('<b>no es html</b>'));
    expect(toastTexts()).toEqual(['err:{"a":1}', 'ok:<b>no es html</b>']);
    expect(screen.getByText('<b>no es html</b>').children).toHaveLength(0);
  });

  it('do nothing outside a provider', () => {
    const h: { t?: Toaster } = {};
    render(<Grab into={h} />);
    expect(() => {
      h.t!.ok('x');
      h.t!.err('y');
    }).not.toThrow();
    expect(toastTexts()).toEqual([]);
  });
});
