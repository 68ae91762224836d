import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { Card, ConfirmModal, Gauge, Sparkline, StatCard, UsageBar } from '../src/components';

describe('UsageBar', () => {
  it.each([
    [120, 'bar crit', '100%'],
    [-5, 'bar', '0%'],
    [75, 'bar warn', '75%'],
    [74.9, 'bar', '74.9%'],
    [90, 'bar crit', '90%'],
  ])('of %s', (value, cls, width) => {
    const { container } = render(<UsageBar value={value} />);
    const bar = container.firstElementChild as HTMLElement;
    expect(bar.className).toBe(cls);
    expect((bar.firstElementChild as HTMLElement).style.width).toBe(width);
  });
});

describe('Gauge', () => {
  it.each([
    [70, 'var(--neon)'],
    [69, '#ffb020'],
    [45, '#ffb020'],
    [44, '#ff4d4f'],
  ])('of %s is drawn in %s', (value, colour) => {
    const { container } = render(<Gauge value={value} label="Bueno" />);
    expect(container.querySelector('.gauge-arc')!.getAttribute('stroke')).toBe(colour);
    expect(screen.getByRole('img').getAttribute('aria-label')).toBe('Bueno: ' + value);
  });

  it('closes the ring at 100 and draws nothing at 0', () => {
    const arc = (v: number) => {
      const { container, unmount } = render(<Gauge value={v} label="x" />);
      const dash = container.querySelector('.gauge-arc')!.getAttribute('stroke-dasharray')!;
      unmount();
      return dash.split(' ').map(Number);
    };
    // The ring of radius 52: 2 pi 52 = 326.7256...
    const [full, gap] = arc(100);
    expect(full).toBeCloseTo(326.725636, 5);
    expect(gap).toBeCloseTo(326.725636, 5);
    expect(arc(50)[0]).toBeCloseTo(163.362818, 5);
    expect(arc(0)).toEqual([0, gap]);
  });
});

describe('StatCard', () => {
  it('shows the unit after a value, but none after the em dash', () => {
    const { container, rerender } = render(
      <StatCard label="Uso de CPU" value="45" unit="%" sub="3600 MHz" />,
    );
    expect(container.querySelector('.stat-value')!.textContent).toBe('45%');
    expect(container.querySelector('.stat-sub')!.textContent).toBe('3600 MHz');
    rerender(<StatCard label="Uso de CPU" value={'\u2014'} unit="%" cls="na" />);
    expect(container.querySelector('.stat-value')!.textContent).toBe('\u2014');
    expect(container.querySelector('.stat-value')!.className).toBe('stat-value na');
    expect(container.querySelector('.stat-sub')).toBeNull();
  });
});

describe('Card', () => {
  it('puts the right element into the heading and no heading without a title', () => {
    const { container, rerender } = render(
      <Card title="Instalacion" right={<button>Buscar de nuevo</button>} className="extra">
        cuerpo
      </Card>,
    );
    expect(container.firstElementChild!.className).toBe('card extra');
    expect(container.querySelector('h3')!.textContent).toBe('InstalacionBuscar de nuevo');
    rerender(<Card>cuerpo</Card>);
    expect(container.querySelector('h3')).toBeNull();
  });
});

describe('ConfirmModal', () => {
  it('cancels on Escape and on the backdrop, but not on a click inside', () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    const { container } = render(
      <ConfirmModal title="Cerrar proceso" danger onConfirm={onConfirm} onCancel={onCancel}>
        Se cerraran todas las instancias.
      </ConfirmModal>,
    );
    fireEvent.click(screen.getByText('Se cerraran todas las instancias.'));
    fireEvent.click(screen.getByRole('dialog'));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(container.querySelector('.modal-bg')!);
    expect(onCancel).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByText('Cancelar'));
    expect(onCancel).toHaveBeenCalledTimes(3);
    const confirm = screen.getByText('Confirmar');
    expect(confirm.className).toBe('btn danger');
    fireEvent.click(confirm);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(3);
  });
});

describe('Sparkline', () => {
  it('shares one gradient per colour', () => {
    // A box that reports its size, so that the chart is drawn.
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private readonly report: ResizeObserverCallback) {}
        observe(target: Element) {
          const entry = {
            target,
            contentRect: { width: 200, height: 42 },
          } as unknown as ResizeObserverEntry;
          this.report([entry], this as unknown as ResizeObserver);
        }
        unobserve() {}
        disconnect() {}
      },
    );
    try {
      const colours = ['var(--neon)', '#ffb020', 'var(--neon)', '#ff4d4f'];
      const { container } = render(
        <>
          {colours.map((c, i) => (
            <div key={i} className="spark" style={{ width: 200, height: 42 }}>
              <Sparkline data={[10, null, 30, 20]} color={c} />
            </div>
          ))}
        </>,
      );
      const fills = [...container.querySelectorAll('.recharts-area-area')].map((a) =>
        a.getAttribute('fill'),
      );
      expect(fills).toEqual(['url(#gvarneon)', 'url(#gffb020)', 'url(#gvarneon)', 'url(#gff4d4f)']);
      // Each identifier names a gradient of its one colour, 45 % at the top to 0 at the bottom.
      const gradients = new Map<string, string[]>();
      for (const g of container.querySelectorAll('linearGradient')) {
        const stops = [...g.querySelectorAll('stop')].map(
          (s) => s.getAttribute('stop-color') + ' ' + s.getAttribute('stop-opacity'),
        );
        expect(gradients.get(g.id) ?? stops).toEqual(stops);
        gradients.set(g.id, stops);
      }
      expect(Object.fromEntries(gradients)).toEqual({
        gvarneon: ['var(--neon) 0.45', 'var(--neon) 0'],
        gffb020: ['#ffb020 0.45', '#ffb020 0'],
        gff4d4f: ['#ff4d4f 0.45', '#ff4d4f 0'],
      });
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
