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

  it('give way to the control under them, pointed at or focused', () => {
    const h: { t?: Toaster } = {};
    render(
      <ToastProvider>
        <Grab into={h} />
        <button type="button">Restaurar</button>
        <button type="button">Aplicar</button>
      </ToastProvider>,
    );
    const wrap = document.querySelector('.toast-wrap') as HTMLElement;
    const at = (el: Element, left: number, top: number) =>
      vi
        .spyOn(el, 'getBoundingClientRect')
        .mockReturnValue(DOMRect.fromRect({ x: left, y: top, width: 80, height: 30 }));
    // jsdom has no PointerEvent: a mouse event of the pointer's type carries the position.
    const move = (clientX: number, clientY: number, on: EventTarget = window) =>
      act(
        () =>
          void on.dispatchEvent(new MouseEvent('pointermove', { clientX, clientY, bubbles: true })),
      );
    at(wrap, 900, 700);
    // Partly under the toasts: its top edge shows above them.
    at(screen.getByText('Restaurar'), 910, 690);
    at(screen.getByText('Aplicar'), 100, 100);
    act(() => h.t!.ok('Restaurado.'));
    expect(wrap.className).toBe('toast-wrap');
    move(920, 710);
    expect(wrap.className).toBe('toast-wrap aside');
    move(500, 710);
    expect(wrap.className).toBe('toast-wrap');
    // On the part of the control that shows: the whole control is meant.
    move(920, 692, screen.getByText('Restaurar'));
    expect(wrap.className).toBe('toast-wrap aside');
    move(120, 110, screen.getByText('Aplicar'));
    expect(wrap.className).toBe('toast-wrap');
    act(() => screen.getByText('Restaurar').focus());
    expect(wrap.className).toBe('toast-wrap aside');
    act(() => screen.getByText('Aplicar').focus());
    expect(wrap.className).toBe('toast-wrap');
  });
});
