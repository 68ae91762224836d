import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { GamePage } from '../src/pages/GamePage';
import { vramPercent } from '../src/pages/game/OptimizerTab';
import { ToastProvider } from '../src/lib/toast';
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
