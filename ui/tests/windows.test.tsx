import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { WindowsPage } from '../src/pages/WindowsPage';
import { startupTargets } from '../src/lib/tuning';
import { ToastProvider } from '../src/lib/toast';
import type { ChangeLogEntry, ServiceItem, StartupItem, Tweak } from '../src/lib/types';
import { deferred, installBridge, type FakeBridge } from './fakeBridge';
import {
  NOT_BUILT,
  callsOf,
  cardStarting,
  cardTitled,
  change,
  entry,
  flush,
  freshCatalog,
  service,
  toasts,
} from './tuning';

const LISTS = ['tweak_catalog', 'startup_items', 'services', 'change_log'];

type Answer<T> = T | (() => T);
interface Machine {
  catalog?: Answer<Tweak[]>;
  startup?: Answer<StartupItem[]>;
  services?: Answer<ServiceItem[]>;
  log?: Answer<ChangeLogEntry[]>;
}

const fail = (text: string) => () => {
  throw text;
};

async function show(m: Machine = {}, more?: (b: FakeBridge) => void) {
  const bridge = installBridge();
  bridge.answer('tweak_catalog', m.catalog ?? freshCatalog());
  bridge.answer(
    'startup_items',
    m.startup ?? [
      entry('SecurityHealth', { protected: true }),
      entry('Spotify', { heavy_hint: true }),
    ],
  );
  bridge.answer('services', m.services ?? [service('Fax', 'Auto')]);
  bridge.answer('change_log', m.log ?? []);
  bridge.answer('apply_tweak', 'Aplicado.');
  bridge.answer('restore_tweak', 'Restaurado.');
  more?.(bridge);
  render(
    <ToastProvider>
      <WindowsPage />
    </ToastProvider>,
  );
  await flush();
  return bridge;
}

const tweakCard = (title: string) => screen.getByText(title).closest('.tweak') as HTMLElement;
const startupCard = () => cardStarting('Aplicaciones de inicio (');
const servicesCard = () => cardTitled('Servicios no esenciales (lista cerrada y segura)');
const rowsOf = (card: HTMLElement) => [...card.querySelectorAll('tbody tr')] as HTMLElement[];
const cells = (row: HTMLElement) => [...row.querySelectorAll('td')].map((td) => td.textContent);
const buttonsOf = (el: HTMLElement) => [...el.querySelectorAll('button')] as HTMLButtonElement[];
const listCalls = (b: FakeBridge) => LISTS.map((n) => callsOf(b, n).length);

describe('WindowsPage, the lists', () => {
  it('shows registry and power tweaks as cards, start-up entries and services as tables', async () => {
    const bridge = await show({
      startup: [
        entry('SecurityHealth', {
          protected: true,
          command: '%windir%\\system32\\SecurityHealthSystray.exe',
        }),
        entry('Spotify', { heavy_hint: true }),
        entry('OneDrive', { enabled: false }),
        entry('[Vendor] Updater', { scope: 'equipo' }),
      ],
      services: [
        service('Fax', 'Auto', { display: 'Fax', state: 'Running' }),
        service('MapsBroker', 'auto'),
        service('lfsvc', 'Manual'),
        service('PhoneSvc', 'Disabled'),
      ],
    });
    expect(listCalls(bridge)).toEqual([1, 1, 1, 1]);
    expect(screen.getByText(/^Nunca se desactivan Windows Defender, el firewall/)).toBeTruthy();
    // Start-up and service rows of the catalogue are not cards here.
    expect(
      [...cardTitled('Ajustes de Windows para juegos').querySelectorAll('.tweak-title')].map(
        (t) => t.textContent,
      ),
    ).toEqual([
      'Activar Modo Juego de Windows',
      'Desactivar grabacion en segundo plano de Xbox Game Bar (Game DVR)',
      'Ocultar avisos y panel de inicio de Xbox Game Bar',
      'Titulo de reg:bg_apps_off',
      'Activar programacion de GPU acelerada por hardware (HAGS)',
      'Titulo de reg:mouse_accel_off',
      'Titulo de reg:transparency_off',
      'Usar plan de energia de maximo rendimiento',
    ]);
    const hags = tweakCard('Activar programacion de GPU acelerada por hardware (HAGS)');
    expect(hags.querySelector('input')).toBeNull();
    expect(buttonsOf(hags).map((b) => b.textContent + '|' + b.disabled + '|' + b.title)).toEqual([
      'Aplicar|false|',
      'Restaurar|true|No hay un cambio de Vantrel que restaurar',
    ]);

    expect(startupCard().querySelector('h3 > span')!.textContent).toBe(
      'Aplicaciones de inicio (3 activas)',
    );
    expect(rowsOf(startupCard()).map(cells)).toEqual([
      [
        'SecurityHealth %windir%\\system32\\SecurityHealthSystray.exe',
        'usuario',
        'Activo',
        'Protegido',
      ],
      [
        'Spotify No esencial"C:\\Program Files\\Spotify\\Spotify.exe" --minimized',
        'usuario',
        'Activo',
        'Desactivar',
      ],
      // Disabled, but not by Vantrel: nothing to offer.
      [
        'OneDrive "C:\\Program Files\\OneDrive\\OneDrive.exe" --minimized',
        'usuario',
        'Desactivado',
        '',
      ],
      [
        '[Vendor] Updater "C:\\Program Files\\[Vendor] Updater\\[Vendor] Updater.exe" --minimized',
        'equipo',
        'Activo',
        'Desactivar',
      ],
    ]);
    const spotify = rowsOf(startupCard())[1];
    expect(within(spotify).getByText('No esencial').className).toBe('badge info');
    const command = spotify.querySelector('.mono') as HTMLElement;
    expect(command.className).toBe('mono muted cut');
    expect(command.title).toBe('"C:\\Program Files\\Spotify\\Spotify.exe" --minimized');

    expect(rowsOf(servicesCard()).map(cells)).toEqual([
      ['FaxFax', 'Auto', 'Running', 'A Manual (UAC)'],
      // Only a start mode of exactly "Auto" offers the switch.
      ['Servicio MapsBrokerMapsBroker', 'auto', 'Stopped', ''],
      ['Servicio lfsvclfsvc', 'Manual', 'Stopped', ''],
      ['Servicio PhoneSvcPhoneSvc', 'Disabled', 'Stopped', ''],
    ]);
  });

  it('offers a restore for what the change log holds open', async () => {
    await show({
      startup: [
        entry('Spotify', { enabled: false, heavy_hint: true }),
        entry('Steam', { enabled: false }),
      ],
      services: [service('Fax', 'Manual'), service('MapsBroker', 'Auto')],
      log: [
        change('reg:game_mode'),
        change('startup:Spotify'),
        change('svc:Fax'),
        change('svc:MapsBroker'),
        change('startup:Steam', { restored_at: '2025-03-01T11:00:00+01:00' }),
        change('reg:hags_on', { restored_at: '2025-03-01T11:00:00+01:00' }),
      ],
    });
    const restoreOf = (title: string) =>
      within(tweakCard(title)).getByText('Restaurar') as HTMLButtonElement;
    expect(restoreOf('Activar Modo Juego de Windows').disabled).toBe(false);
    expect(restoreOf('Activar Modo Juego de Windows').title).toBe('');
    expect(restoreOf('Activar programacion de GPU acelerada por hardware (HAGS)').disabled).toBe(
      true,
    );
    expect(rowsOf(startupCard()).map((r) => cells(r)[3])).toEqual(['Restaurar', '']);
    expect(startupCard().querySelector('h3 > span')!.textContent).toBe(
      'Aplicaciones de inicio (0 activas)',
    );
    // A service set to Manual by Vantrel offers only the restore; one that is Auto again while
    // its change is open offers both.
    expect(rowsOf(servicesCard()).map((r) => cells(r)[3])).toEqual([
      'Restaurar',
      'A Manual (UAC)Restaurar',
    ]);
  });

  it('lists that failed: the catalogue as a notice, the others empty, no restores', async () => {
    await show({
      catalog: fail(NOT_BUILT),
      startup: fail(NOT_BUILT),
      services: fail(NOT_BUILT),
      log: fail('database is locked'),
    });
    expect(
      cardTitled('Ajustes de Windows para juegos').querySelector('.notice.crit')!.textContent,
    ).toBe(NOT_BUILT);
    expect(startupCard().querySelector('h3 > span')!.textContent).toBe(
      'Aplicaciones de inicio (\u2014 activas)',
    );
    expect(startupCard().querySelector('table')).toBeNull();
    expect(servicesCard().querySelector('table')).toBeNull();
    expect(document.querySelectorAll('.notice.crit')).toHaveLength(1);
    expect(toasts()).toEqual([]);
  });

  it('a failed change log disables every restore, with the rest shown', async () => {
    await show({
      startup: [entry('Spotify', { enabled: false })],
      services: [service('Fax', 'Manual')],
      log: fail('database is locked'),
    });
    const restores = buttonsOf(cardTitled('Ajustes de Windows para juegos')).filter(
      (b) => b.textContent === 'Restaurar',
    );
    expect(restores).toHaveLength(8);
    expect(restores.every((b) => b.disabled)).toBe(true);
    expect(buttonsOf(startupCard())).toHaveLength(0);
    expect(buttonsOf(servicesCard())).toHaveLength(0);
  });

  it('shows the waiting text while the lists load', async () => {
    const slow = deferred<Tweak[]>();
    await show({
      catalog: () => slow.promise as never,
      startup: () => new Promise(() => {}) as never,
    });
    expect(cardTitled('Ajustes de Windows para juegos').textContent).toContain('Cargando...');
    expect(startupCard().textContent).toContain('Cargando...');
    expect(startupCard().querySelector('h3 > span')!.textContent).toBe(
      'Aplicaciones de inicio (\u2014 activas)',
    );
  });

  it('shows machine texts as text', async () => {
    await show({ startup: [entry('<img src=x onerror=alert(1)>', { command: '<b>cmd</b>' })] });
    expect(startupCard().querySelector('img')).toBeNull();
    expect(startupCard().querySelector('tbody b')).toBeNull();
    expect(cells(rowsOf(startupCard())[0])[0]).toBe('<img src=x onerror=alert(1)> <b>cmd</b>');
  });
});

describe('WindowsPage, applying and restoring', () => {
  it.each([
    ['Aplicar', 'apply_tweak', 'reg:game_mode', () => tweakCard('Activar Modo Juego de Windows')],
    ['Desactivar', 'apply_tweak', 'startup:Spotify', () => rowsOf(startupCard())[1]],
    ['A Manual (UAC)', 'apply_tweak', 'svc:Fax', () => rowsOf(servicesCard())[0]],
  ])(
    '"%s" sends %s with %s, shows the answer and reloads the four lists',
    async (label, command, id, where) => {
      const pending = deferred<string>();
      const bridge = await show({}, (b) => b.answer(command, () => pending.promise));
      fireEvent.click(within(where()).getByText(label));
      expect(callsOf(bridge, command).map((c) => c.args)).toEqual([{ id }]);
      // While it runs every button that changes the system waits.
      const changing = buttonsOf(document.body).filter((b) => b.textContent !== 'Actualizar');
      expect(changing.length).toBeGreaterThan(9);
      expect(changing.every((b) => b.disabled)).toBe(true);
      await act(async () => pending.resolve('Desactivado del inicio.'));
      await flush();
      expect(toasts()).toEqual(['Desactivado del inicio.']);
      expect(listCalls(bridge)).toEqual([2, 2, 2, 2]);
      expect(within(where()).getByText(label).hasAttribute('disabled')).toBe(false);
    },
  );

  it('restores through the row or the card, by the same id', async () => {
    const bridge = await show({
      startup: [entry('Spotify', { enabled: false })],
      services: [service('Fax', 'Manual')],
      log: [change('startup:Spotify'), change('svc:Fax'), change('power:maximum')],
    });
    fireEvent.click(within(rowsOf(startupCard())[0]).getByText('Restaurar'));
    await flush();
    fireEvent.click(within(rowsOf(servicesCard())[0]).getByText('Restaurar'));
    await flush();
    fireEvent.click(
      within(tweakCard('Usar plan de energia de maximo rendimiento')).getByText('Restaurar'),
    );
    await flush();
    expect(callsOf(bridge, 'restore_tweak').map((c) => c.args.id)).toEqual([
      'startup:Spotify',
      'svc:Fax',
      'power:maximum',
    ]);
    expect(toasts()).toEqual(['Restaurado.', 'Restaurado.', 'Restaurado.']);
  });

  it('a refusal is an error toast and nothing is reloaded', async () => {
    const bridge = await show({}, (b) =>
      b.answer(
        'apply_tweak',
        fail('Operacion con permisos de administrador cancelada o fallida. El usuario cancelo'),
      ),
    );
    fireEvent.click(
      within(tweakCard('Activar programacion de GPU acelerada por hardware (HAGS)')).getByText(
        'Aplicar',
      ),
    );
    await flush();
    expect(toasts()).toEqual([
      '!Operacion con permisos de administrador cancelada o fallida. El usuario cancelo',
    ]);
    expect(listCalls(bridge)).toEqual([1, 1, 1, 1]);
    const hags = tweakCard('Activar programacion de GPU acelerada por hardware (HAGS)');
    expect((within(hags).getByText('Restaurar') as HTMLButtonElement).disabled).toBe(true);
    expect((within(hags).getByText('Aplicar') as HTMLButtonElement).disabled).toBe(false);
  });

  it('an applied tweak cannot be applied again from its card', async () => {
    const catalog = freshCatalog().map((t) =>
      t.id === 'reg:game_mode' ? { ...t, applied: true, recommended: false } : t,
    );
    await show({ catalog, log: [change('reg:game_mode')] });
    const card = tweakCard('Activar Modo Juego de Windows');
    expect((within(card).getByText('Aplicar') as HTMLButtonElement).disabled).toBe(true);
    expect(within(card).getByText('Aplicado').className).toBe('badge ok');
    expect(within(card).queryByText('Recomendado')).toBeNull();
  });

  it('"Actualizar" reloads the four lists', async () => {
    const bridge = await show();
    fireEvent.click(screen.getByText('Actualizar'));
    await flush();
    expect(listCalls(bridge)).toEqual([2, 2, 2, 2]);
  });
});

// One name may start from two places; "startup:" + name changes the first enabled entry of that
// name that is not protected, else the first: only that row offers "Desactivar".
describe('a start-up name in two scopes', () => {
  const equipo = { scope: 'equipo' };
  it.each([
    ['both enabled', [entry('Spotify'), entry('Spotify', equipo)], [0]],
    ['the first disabled', [entry('Spotify', { enabled: false }), entry('Spotify', equipo)], [1]],
    ['the first protected', [entry('Spotify', { protected: true }), entry('Spotify', equipo)], [1]],
    [
      'none usable',
      [entry('Spotify', { enabled: false }), entry('Spotify', { ...equipo, protected: true })],
      [0],
    ],
    [
      'three scopes, two names',
      [
        entry('A', { enabled: false }),
        entry('B'),
        entry('A', equipo),
        entry('A', { scope: 'equipo (32 bits)' }),
        entry('B', equipo),
      ],
      [2, 1],
    ],
  ])('%s', async (_, items, targets) => {
    expect([...startupTargets(items)].sort()).toEqual([...targets].sort());
    await show({ startup: items });
    const offered = rowsOf(startupCard())
      .map((row, i) => (within(row).queryByText('Desactivar') ? i : -1))
      .filter((i) => i >= 0);
    expect(offered).toEqual(targets.filter((i) => items[i].enabled && !items[i].protected).sort());
  });

  it('the offered row sends the name once; the other enabled row offers nothing', async () => {
    const bridge = await show({
      startup: [entry('Spotify', { enabled: false }), entry('Spotify', { scope: 'equipo' })],
      log: [],
    });
    const [user, machine] = rowsOf(startupCard());
    expect(cells(user)[3]).toBe('');
    fireEvent.click(within(machine).getByText('Desactivar'));
    await flush();
    expect(callsOf(bridge, 'apply_tweak').map((c) => c.args)).toEqual([{ id: 'startup:Spotify' }]);
  });
});
