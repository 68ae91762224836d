import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { SafetyPage } from '../src/pages/SafetyPage';
import { ToastProvider } from '../src/lib/toast';
import type { ApplyResult, ChangeLogEntry } from '../src/lib/types';
import { deferred, installBridge, type FakeBridge } from './fakeBridge';
import { NOT_BUILT, callsOf, cardTitled, change, flush, toasts } from './tuning';

type Answer<T> = T | (() => T);
interface Machine {
  log?: Answer<ChangeLogEntry[]>;
  verify?: Answer<number | null>;
}
const fail = (text: string) => () => {
  throw text;
};

async function show(m: Machine = {}, more?: (b: FakeBridge) => void) {
  const bridge = installBridge();
  bridge.answer('change_log', m.log ?? []);
  bridge.answer('verify_log', m.verify === undefined ? null : m.verify);
  bridge.answer('create_restore_point', 'Vantrel: Manual');
  bridge.answer('restore_tweak', 'Restaurado.');
  bridge.answer('restore_all', []);
  more?.(bridge);
  render(
    <ToastProvider>
      <SafetyPage />
    </ToastProvider>,
  );
  await flush();
  return bridge;
}

const logCard = () => cardTitled('Registro de cambios');
const integrityCard = () => cardTitled('Integridad del registro');
const restoreAllButton = () => screen.getByText('Restaurar todo') as HTMLButtonElement;
const fullCard = () => cardTitled('Restauracion completa');
const rows = () => [...logCard().querySelectorAll('tbody tr')] as HTMLElement[];
const cells = (row: HTMLElement) => [...row.querySelectorAll('td')].map((td) => td.textContent);
const loads = (b: FakeBridge) => [callsOf(b, 'change_log').length, callsOf(b, 'verify_log').length];

// A log as the engine lists it, newest first.
const typicalLog = () => [
  change('energy-manual', {
    id: 6,
    title: 'Cambio manual de plan de energia',
    backup: '{"kind":"Power","prev_guid":"381b4222-f694-41f0-9685-ff5bb260df2e"}',
    applied_at: '2025-03-02T09:05:07.123+01:00',
  }),
  change('reg:game_mode', {
    id: 5,
    title: 'Activar Modo Juego de Windows',
    backup:
      '{"kind":"Reg","items":[{"hive":"Hkcu","path":"Software\\\\Microsoft\\\\GameBar","name":"AutoGameModeEnabled","prev":null}]}',
    restored_at: '2025-03-02T10:00:00+01:00',
  }),
  change('note:system_protection', {
    id: 4,
    title: 'Proteccion del sistema activada en C:',
    backup: '{"kind":"Note","text":"La Proteccion del sistema ..."}',
  }),
  change('restore_point', { id: 3, title: 'Vantrel: Manual' }),
];

describe('SafetyPage, the views', () => {
  it('an empty log: nothing to restore and an intact chain', async () => {
    const bridge = await show();
    expect(loads(bridge)).toEqual([1, 1]);
    expect(logCard().textContent).toContain('Todavia no se ha aplicado ningun cambio.');
    expect(fullCard().textContent).toContain(
      'Revierte todos los cambios hechos por Vantrel que sigan activos (0), del mas reciente al mas antiguo.',
    );
    expect(restoreAllButton().disabled).toBe(true);
    const badge = integrityCard().querySelector('.badge')!;
    expect(badge.className).toBe('badge ok');
    expect(badge.textContent).toBe(' Cadena de hashes valida');
    expect(badge.querySelector('.dot')).not.toBeNull();
    expect(integrityCard().textContent).toContain(
      'Cada cambio queda encadenado con SHA-256; cualquier alteracion del registro se detecta.',
    );
    expect(
      [...cardTitled('Garantias de seguridad').querySelectorAll('li')].map((li) => li.textContent),
    ).toHaveLength(6);
  });

  it('lists each change with its date, backup and state; notes count as active', async () => {
    await show({ log: typicalLog() });
    expect(rows().map(cells)).toEqual([
      [
        '6',
        '2025-03-02 09:05:07',
        'Cambio manual de plan de energiaenergy-manual',
        '{"kind":"Power","prev_guid":"381b4222-f694-41f0-9685-ff5bb260df2e"}',
        'Activo',
        'Restaurar',
      ],
      [
        '5',
        '2025-03-01 10:15:30',
        'Activar Modo Juego de Windowsreg:game_mode',
        '{"kind":"Reg","items":[{"hive":"Hkcu","path":"Software\\\\Microsoft\\\\GameBar","name":"AutoGameModeEnabled","prev":null}]}',
        'Restaurado 2025-03-02',
        '',
      ],
      [
        '4',
        '2025-03-01 10:15:30',
        'Proteccion del sistema activada en C:note:system_protection',
        '{"kind":"Note","text":"La Proteccion del sistema ..."}',
        'Activo',
        'Restaurar',
      ],
      [
        '3',
        '2025-03-01 10:15:30',
        'Vantrel: Manualrestore_point',
        '{"kind":"Note"}',
        'Punto creado',
        '',
      ],
    ]);
    expect(rows().map((r) => r.querySelector('td:nth-child(5) .badge')!.className)).toEqual([
      'badge ok',
      'badge',
      'badge ok',
      'badge info',
    ]);
    expect(rows()[0].querySelector('td:nth-child(4)')!.className).toBe('small muted mono backup');
    expect(fullCard().textContent).toContain('sigan activos (2)');
    expect(restoreAllButton().disabled).toBe(false);
  });

  it('a log of restore points only has nothing to restore', async () => {
    await show({ log: [change('restore_point', { id: 2 }), change('restore_point', { id: 1 })] });
    expect(rows().map((r) => cells(r)[4] + '|' + cells(r)[5])).toEqual([
      'Punto creado|',
      'Punto creado|',
    ]);
    expect(restoreAllButton().disabled).toBe(true);
  });

  it('a tampered log names the first row that fails', async () => {
    await show({ log: typicalLog(), verify: 4 });
    const badge = integrityCard().querySelector('.badge')!;
    expect(badge.className).toBe('badge crit');
    expect(badge.textContent).toBe('Registro alterado a partir del cambio #4');
  });

  it('failed views are notices; a failed log leaves nothing to restore', async () => {
    await show({ log: fail('database is locked'), verify: fail(NOT_BUILT) });
    expect(logCard().querySelector('.notice.crit')!.textContent).toBe('database is locked');
    expect(integrityCard().querySelector('.notice.crit')!.textContent).toBe(NOT_BUILT);
    expect(fullCard().textContent).toContain('sigan activos (0)');
    expect(restoreAllButton().disabled).toBe(true);
  });

  it('shows stored backups as text', async () => {
    await show({ log: [change('game:config', { backup: '<img src=x onerror=alert(1)>' })] });
    expect(logCard().querySelector('img')).toBeNull();
    expect(cells(rows()[0])[3]).toBe('<img src=x onerror=alert(1)>');
  });
});

describe('SafetyPage, actions', () => {
  it.each([
    [
      'a restore point',
      () => screen.getByText('Crear ahora'),
      'create_restore_point',
      { reason: 'Manual' },
      'Punto de restauracion creado',
    ],
    [
      'a row',
      () => within(rows()[0]).getByText('Restaurar'),
      'restore_tweak',
      { id: 'energy-manual' },
      'Restaurado',
    ],
  ])(
    '%s: busy while it runs, its toast, then the log and the integrity check again',
    async (_, target, command, args, done) => {
      const pending = deferred<string>();
      const bridge = await show({ log: typicalLog() }, (b) =>
        b.answer(command, () => pending.promise),
      );
      fireEvent.click(target());
      expect(callsOf(bridge, command).map((c) => c.args)).toEqual([args]);
      const changing = [...document.querySelectorAll('button')].filter(
        (b) => b.textContent !== 'Actualizar',
      );
      expect(changing.map((b) => b.textContent)).toEqual([
        'Crear ahora',
        'Restaurar todo',
        'Restaurar',
        'Restaurar',
      ]);
      expect(changing.every((b) => b.disabled)).toBe(true);
      await act(async () => pending.resolve('Vantrel: Manual'));
      await flush();
      expect(toasts()).toEqual([done]);
      expect(loads(bridge)).toEqual([2, 2]);
      expect((screen.getByText('Crear ahora') as HTMLButtonElement).disabled).toBe(false);
    },
  );

  it.each([
    [
      'a restore point',
      () => screen.getByText('Crear ahora'),
      'create_restore_point',
      'Windows no creo el punto (limite de frecuencia de 24 h o Proteccion del sistema desactivada).',
    ],
    // A note is never reverted: the engine answers its own text.
    [
      'a note',
      () => within(rows()[2]).getByText('Restaurar'),
      'restore_tweak',
      'La Proteccion del sistema (puntos de restauracion) se activo para poder crear el punto.',
    ],
  ])('a refused %s is an error toast and nothing is reloaded', async (_, target, command, text) => {
    const bridge = await show({ log: typicalLog() }, (b) => b.answer(command, fail(text)));
    fireEvent.click(target());
    await flush();
    expect(toasts()).toEqual(['!' + text]);
    expect(loads(bridge)).toEqual([1, 1]);
    expect(cells(rows()[2])[4]).toBe('Activo');
  });

  it('a row restores by its tweak id, whichever row of that id it is', async () => {
    const bridge = await show({
      log: [change('energy-manual', { id: 9 }), change('energy-manual', { id: 8 })],
    });
    fireEvent.click(within(rows()[1]).getByText('Restaurar'));
    await flush();
    expect(callsOf(bridge, 'restore_tweak').map((c) => c.args)).toEqual([{ id: 'energy-manual' }]);
  });

  it('"Actualizar" reloads the log only', async () => {
    const bridge = await show({ log: typicalLog() });
    fireEvent.click(screen.getByText('Actualizar'));
    await flush();
    expect(loads(bridge)).toEqual([2, 1]);
  });
});

describe('SafetyPage, restoring everything', () => {
  it('asks first with the active count; cancelling does nothing', async () => {
    const bridge = await show({ log: typicalLog() });
    fireEvent.click(restoreAllButton());
    const dialog = screen.getByRole('dialog');
    expect(dialog.querySelector('h2')!.textContent).toBe('Restaurar todos los cambios');
    expect(dialog.textContent).toContain(
      'Se revertiran 2 cambio(s) a sus valores anteriores. Algunos pueden pedir permisos de administrador o requerir reinicio.',
    );
    expect(within(dialog).getByText('Restaurar todo').className).toBe('btn danger');
    fireEvent.click(within(dialog).getByText('Cancelar'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(callsOf(bridge, 'restore_all')).toHaveLength(0);
  });

  it.each<[string, ApplyResult[] | (() => never), string]>([
    [
      'all restored',
      [
        { id: 'energy-manual', ok: true, message: 'Restaurado.' },
        { id: 'reg:hags_on', ok: true, message: 'Restaurado.' },
      ],
      '2 cambio(s) restaurado(s)',
    ],
    // Only notes open: the engine skips them and answers nothing.
    ['nothing to do', [], '0 cambio(s) restaurado(s)'],
    [
      'some failed',
      [
        {
          id: 'reg:hags_on',
          ok: false,
          message: 'Operacion con permisos de administrador cancelada o fallida.',
        },
        { id: 'energy-manual', ok: true, message: 'Restaurado.' },
        { id: 'svc:Fax', ok: false, message: 'Servicio no encontrado' },
      ],
      '!2 elemento(s) no se pudieron restaurar: reg:hags_on: Operacion con permisos de administrador cancelada o fallida.; svc:Fax: Servicio no encontrado',
    ],
    ['a rejected call', fail(NOT_BUILT), '!' + NOT_BUILT],
  ])('%s', async (_, answer, toast) => {
    const pending = deferred<void>();
    const bridge = await show({ log: typicalLog() }, (b) =>
      b.answer('restore_all', () =>
        pending.promise.then(typeof answer === 'function' ? answer : () => answer),
      ),
    );
    fireEvent.click(restoreAllButton());
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Restaurar todo'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(restoreAllButton().disabled).toBe(true);
    await act(async () => pending.resolve());
    await flush();
    expect(callsOf(bridge, 'restore_all')).toEqual([{ name: 'restore_all', args: {} }]);
    expect(toasts()).toEqual([toast]);
    // The log again, not the integrity check.
    expect(loads(bridge)).toEqual([2, 1]);
    expect(restoreAllButton().disabled).toBe(false);
  });
});
