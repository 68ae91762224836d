import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { GamePage } from '../src/pages/GamePage';
import { FpsLiveCard } from '../src/pages/game/FpsLiveCard';
import { vramPercent } from '../src/pages/game/optimizer';
import { ToastProvider } from '../src/lib/toast';
import type { FpsLiveStatus, FpsStatus } from '../src/lib/types';
import { deferred, installBridge } from './fakeBridge';
import { callsOf, flush } from './tuning';

describe('the live video memory', () => {
  const cases: [number | null, number | null, number | null][] = [
    [null, 8192, null],
    [4096, null, null],
    [4096, 0, null],
    [4096, 8192, 50],
  ];
  it.each(cases)('%s of %s MB is %s %%', (used, total, want) => {
    expect(vramPercent(used, total)).toBe(want);
  });
});

function page() {
  const bridge = installBridge();
  bridge.answer('warzone_detect', {
    installed: false,
    install_dir: null,
    exe_path: null,
    executables: [],
    source: 'No encontrado',
    running: false,
    running_exe: null,
  });
  bridge.answer('warzone_profiles', [
    { id: 'competitive', name: 'COMPETITIVE', description: '', tips: [] },
    { id: 'balanced', name: 'BALANCED', description: '', tips: [] },
  ]);
  bridge.answer('warzone_graphics', []);
  bridge.answer('cpu_advice', null);
  return bridge;
}

describe('the optimiser tab', () => {
  it('runs one restore at a time', async () => {
    const bridge = page();
    bridge.answer('warzone_auto_state', { enabled: false, profile: 'competitive' });
    const answer = deferred<string>();
    bridge.answer('warzone_restore', () => answer.promise);
    render(
      <ToastProvider>
        <GamePage />
      </ToastProvider>,
    );
    await flush();
    const button = screen.getByText('Restaurar plan anterior');
    fireEvent.click(button);
    fireEvent.click(button);
    await flush();
    expect(callsOf(bridge, 'warzone_restore')).toHaveLength(1);
    answer.resolve('Restaurado.');
    await flush();
    expect((button as HTMLButtonElement).disabled).toBe(false);
  });

  it('keeps a profile the user chose before the saved mode answers', async () => {
    const bridge = page();
    const saved = deferred<unknown>();
    bridge.answer('warzone_auto_state', () => saved.promise);
    render(
      <ToastProvider>
        <GamePage />
      </ToastProvider>,
    );
    await flush();
    fireEvent.click(screen.getByText('BALANCED'));
    saved.resolve({ enabled: true, profile: 'competitive' });
    await flush();
    expect(screen.getByText('Aplicar BALANCED')).toBeTruthy();
    expect(
      screen.getByText('Auto-boost usa COMPETITIVE; vuelve a activarlo para cambiarlo.'),
    ).toBeTruthy();
  });
});

// The stylesheet's control classes: a button without one is drawn as the browser's own.
const styled = (b: Element) => ['btn', 'tab', 'link', 'badge'].some((c) => b.classList.contains(c));

describe('the optimiser tab as drawn', () => {
  it('gives every control its style class and every column grid its grid', async () => {
    const bridge = page();
    bridge.answer('warzone_auto_state', { enabled: false, profile: 'competitive' });
    bridge.answer('fps_status', {
      live: { active: false, target: null, fps: null, frametime_ms: null, low1_fps: null },
      direct_available: false,
      presentmon_found: true,
      game: null,
    });
    bridge.answer('warzone_apply', {
      profile: 'COMPETITIVE',
      previous_plan: 'Equilibrado',
      active_plan: 'Vantrel - Maximum Performance',
      priority_applied: 1,
      game_running: true,
      suggested_close: [{ name: 'chrome.exe', mem_mb: 900, cpu: 1, count: 3, pids: [] }],
      notes: [],
    });
    const { container } = render(
      <ToastProvider>
        <GamePage />
      </ToastProvider>,
    );
    await flush();
    fireEvent.click(screen.getByText('Aplicar COMPETITIVE'));
    await flush();
    expect(screen.getByText('Cerrar chrome.exe (900 MB)')).toBeTruthy();
    expect(screen.getByText('Medir sin avisos UAC...')).toBeTruthy();
    const buttons = [...container.querySelectorAll('button')];
    expect(buttons.length).toBeGreaterThan(8);
    expect(buttons.filter((b) => !styled(b)).map((b) => b.textContent)).toEqual([]);
    const columns = [...container.querySelectorAll('.g2, .g3')];
    expect(columns.length).toBe(4);
    expect(columns.filter((g) => !g.classList.contains('grid'))).toEqual([]);
    // The link to the settings tab is a real link, reached with Tab.
    const link = container.querySelector('a.link') as HTMLAnchorElement;
    expect(link.textContent).toBe('Configuracion del juego');
    expect(link.getAttribute('href')).toBeTruthy();
    // A profile is chosen with the keyboard too: its name is a button, inside the clickable card.
    const balanced = screen.getByRole('button', { name: 'BALANCED' });
    expect(balanced.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(balanced);
    expect(screen.getByText('Aplicar BALANCED')).toBeTruthy();
  });
});

describe('the live FPS card', () => {
  const live = (over: Partial<FpsLiveStatus>): FpsStatus => ({
    live: {
      active: true,
      target: 'cod.exe',
      mode: 'elevado (UAC)',
      fps: 143.6,
      frametime_ms: 6.963,
      low1_fps: 98.2,
      latency_ms: 21.44,
      frames_total: 4321,
      error: null,
      diag: null,
      ...over,
    },
    direct_available: true,
    presentmon_found: true,
    game: 'cod.exe',
  });
  const diag = {
    limiter_kind: 'gpu',
    limiter_label: 'GPU',
    limiter_detail: 'La GPU va al limite',
    cap_fps: null,
    stutters: 4,
    last_cause: 'CPU / juego',
    composed: false,
  };
  // The four large values: FPS, 1% low, frametime, latency.
  const figures = (c: HTMLElement) =>
    [...c.querySelectorAll('div[style*="font-size: 26px"]')].map((f) => f.textContent);
  const card = async (status: FpsStatus | null) => {
    const bridge = installBridge();
    bridge.answer('fps_status', () => status ?? new Promise(() => {}));
    const { container } = render(
      <ToastProvider>
        <FpsLiveCard />
      </ToastProvider>,
    );
    await flush();
    return container;
  };

  it('shows the figures and, while a diagnosis exists, the live diagnosis strip', async () => {
    const withDiag = await card(live({ diag }));
    expect(withDiag.textContent).toContain('Midiendo cod.exe');
    expect(figures(withDiag)).toEqual(['144', '98', '6.96 ms', '21.4 ms']);
    const strip = withDiag.querySelector('.live-diag');
    expect(strip?.textContent).toBe(
      'Que limita tus FPS: GPU \u00b7 Tirones (30 s): 4 \u00b7 ultimo: CPU / juegoLa GPU va al limite',
    );
    expect(strip?.querySelector('.badge')?.className).toBe('badge warn');
    // Neither the mode nor the frame count is shown.
    expect(withDiag.textContent).not.toContain('elevado');
    expect(withDiag.textContent).not.toContain('4321');
    cleanup();

    const noDiag = await card(live({}));
    expect(figures(noDiag)).toEqual(['144', '98', '6.96 ms', '21.4 ms']);
    expect(noDiag.querySelector('.live-diag')).toBeNull();
    cleanup();

    // A capture that ended keeps no strip, even with a diagnosis left in its status.
    const ended = await card(live({ active: false, diag, error: 'PresentMon termino' }));
    expect(ended.querySelector('.live-diag')).toBeNull();
    expect(ended.textContent).toContain('Detenido');
    expect(ended.querySelector('.crit')?.textContent).toBe('PresentMon termino');
  });

  it('before the first status: dashes, start disabled, no direct-mode button', async () => {
    const none = await card(null);
    expect(figures(none)).toEqual(['\u2014', '\u2014', '\u2014 ms', '\u2014 ms']);
    expect((screen.getByText('Medir') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText('Medir sin avisos UAC...')).toBeNull();
    expect(none.textContent).toContain('PresentMon no se encontro en la instalacion.');
  });
});
