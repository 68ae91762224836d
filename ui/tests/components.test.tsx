import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { Card, ConfirmModal, Gauge, Modal, Sparkline, StatCard, UsageBar } from '../src/components';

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
    render(
      <ConfirmModal title="Cerrar proceso" danger onConfirm={onConfirm} onCancel={onCancel}>
        Se cerraran todas las instancias.
      </ConfirmModal>,
    );
    fireEvent.click(screen.getByText('Se cerraran todas las instancias.'));
    fireEvent.click(screen.getByRole('dialog'));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(document.querySelector('.modal-bg')!);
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

// A page with a card that opens a confirmation: the dialog's place in the document and its hold
// on focus, as a player meets them with the keyboard.
function PageWithDialog({ onPageClick }: { onPageClick?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="page" onClick={onPageClick}>
      <button type="button">Antes</button>
      <div className="card">
        <button type="button" onClick={() => setOpen(true)}>
          Eliminar
        </button>
        {open && (
          <ConfirmModal
            title="Eliminar plan"
            danger
            onConfirm={() => setOpen(false)}
            onCancel={() => setOpen(false)}
          >
            <input aria-label="Motivo" />
          </ConfirmModal>
        )}
      </div>
      <button type="button">Despues</button>
    </div>
  );
}

describe('the dialog frame', () => {
  const opened = () => {
    const page = render(<PageWithDialog />);
    const opener = screen.getByText('Eliminar');
    opener.focus();
    fireEvent.click(opener);
    return { page, opener, dialog: screen.getByRole('dialog') };
  };

  it('is drawn at the end of the body, outside the card, and the page behind is inert', () => {
    const { page, dialog } = opened();
    const ground = dialog.parentElement!;
    expect(ground.className).toBe('modal-bg');
    expect(ground.parentElement).toBe(document.body);
    expect(page.container.contains(dialog)).toBe(false);
    expect(page.container.hasAttribute('inert')).toBe(true);
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)!.textContent).toBe(
      'Eliminar plan',
    );
    fireEvent.click(screen.getByText('Cancelar'));
    expect(document.querySelector('.modal-bg')).toBeNull();
    expect(page.container.hasAttribute('inert')).toBe(false);
  });

  it('takes focus and keeps it: Tab from the last control and Shift+Tab from the first go round', () => {
    const { dialog } = opened();
    const [motivo, cancel, confirm] = [
      screen.getByLabelText('Motivo'),
      screen.getByText('Cancelar'),
      screen.getByText('Confirmar'),
    ];
    expect(document.activeElement).toBe(motivo);
    confirm.focus();
    fireEvent.keyDown(confirm, { key: 'Tab' });
    expect(document.activeElement).toBe(motivo);
    fireEvent.keyDown(motivo, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(confirm);
    // Within the dialog Tab is left to the browser.
    cancel.focus();
    expect(fireEvent.keyDown(cancel, { key: 'Tab' })).toBe(true);
    // Focus that got out (to the page behind) is brought back by the next Tab.
    screen.getByText('Antes').focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(dialog.contains(document.activeElement)).toBe(true);
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(document.activeElement!, { key: 'Escape' })],
    ['the ground', () => fireEvent.click(document.querySelector('.modal-bg')!)],
    ['Cancelar', () => fireEvent.click(screen.getByText('Cancelar'))],
    ['the confirm button', () => fireEvent.click(screen.getByText('Confirmar'))],
  ])('closed by %s gives focus back to the opener', (_, close) => {
    const { opener } = opened();
    expect(document.activeElement).not.toBe(opener);
    close();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('passes no click or key up to the page it was opened from', () => {
    const onPageClick = vi.fn();
    render(<PageWithDialog onPageClick={onPageClick} />);
    fireEvent.click(screen.getByText('Eliminar'));
    onPageClick.mockClear();
    fireEvent.click(screen.getByLabelText('Motivo'));
    fireEvent.click(screen.getByRole('dialog'));
    expect(onPageClick).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.modal-bg')!);
    expect(onPageClick).not.toHaveBeenCalled();
  });

  it('without a control keeps focus on itself; Escape and the ground do nothing unless asked', () => {
    render(
      <Modal title="Descargando">
        <p>Espera</p>
      </Modal>,
    );
    const dialog = screen.getByRole('dialog');
    expect(document.activeElement).toBe(dialog);
    fireEvent.keyDown(dialog, { key: 'Tab' });
    expect(document.activeElement).toBe(dialog);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.click(document.querySelector('.modal-bg')!);
    expect(screen.getByRole('dialog')).toBe(dialog);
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
