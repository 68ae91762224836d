import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../src/App';
import { deferred, installBridge, type FakeBridge } from './fakeBridge';
import { sample } from './sample';

const flush = () => act(async () => {});
const advance = (ms: number) => act(async () => vi.advanceTimersByTime(ms));
const topBar = () => document.querySelector('.top-right') as HTMLElement;
const badges = () =>
  [...topBar().querySelectorAll('.badge')].map((b) => b.className + '|' + b.textContent);
const toasts = () => [...document.querySelectorAll('.toast')].map((el) => el.textContent);
const heading = () => document.querySelector('.topbar h1')!.textContent;
const UNAVAILABLE_TEXT = 'Esta vista aun no esta disponible en esta version.';
// The update checks: the first 8 s after the start, then one every 30 minutes from the start.
const FIRST_CHECK_MS = 8_000;
const CHECK_EVERY_MS = 30 * 60_000;

function engine(setup?: (b: FakeBridge) => void) {
  const bridge = installBridge();
  bridge.answer('is_admin', false);
  bridge.answer('app_version', '0.2.7');
  bridge.answer('get_history', []);
  bridge.answer('update_check', {
    current: '0.2.7',
    available: false,
    version: null,
    notes: null,
    date: null,
  });
  setup?.(bridge);
  return bridge;
}

async function mount() {
  const view = render(<App />);
  await flush();
  return view;
}

const update028 = {
  current: '0.2.7',
  available: true,
  version: '0.2.8',
  notes: 'Arreglos del panel\r\nMejor medicion\nMas rapido',
  date: '2025-03-01T10:00:00Z',
};

describe('the sidebar and the page switch', () => {
  it('lists the ten pages and switches among them', async () => {
    engine();
    await mount();
    const nav = document.querySelectorAll('.nav-btn');
    expect([...nav].map((b) => b.textContent)).toEqual([
      '\u25C9Dashboard',
      '\u26A1Optimize My PC',
      '\u25CEWarzone',
      '\u25A3CPU \u00B7 GPU \u00B7 RAM',
      '\u21AFEnergia',
      '\u2B22Drivers',
      '\u25A4Windows',
      '\u25B2Benchmark',
      '\u26E8Seguridad',
      '\u25D0Apariencia',
    ]);
    expect(nav[0].className).toBe('nav-btn active');
    expect(heading()).toBe('Dashboard');

    fireEvent.click(screen.getByTitle('Drivers'));
    expect(heading()).toBe('Driver Center');
    expect(document.querySelector('.topbar-sub')!.textContent).toBe(
      'Inventario, fuentes oficiales y descarga verificada',
    );
    expect(screen.getByText('Controladores instalados')).toBeTruthy();
    expect(screen.queryByText(UNAVAILABLE_TEXT)).toBeNull();
    expect(document.querySelector('.nav-btn.active')!.textContent).toContain('Drivers');

    fireEvent.click(screen.getByTitle('Benchmark'));
    expect(heading()).toBe('Benchmark y comparacion');
    expect(screen.getByText('Pruebas guardadas')).toBeTruthy();
    expect(screen.queryByText(UNAVAILABLE_TEXT)).toBeNull();

    fireEvent.click(screen.getByTitle('Apariencia'));
    expect(heading()).toBe('Apariencia');
    expect(screen.getByText('Temas rapidos')).toBeTruthy();
    expect(screen.getByText('Acerca de')).toBeTruthy();
    expect(screen.queryByText(UNAVAILABLE_TEXT)).toBeNull();
  });

  // The tuning pages, against an engine whose tuning commands are not built yet.
  it.each([
    ['Optimize My PC', 'OPTIMIZE MY PC'],
    ['Energia', 'Crear perfil personalizado'],
    ['Windows', 'Ajustes de Windows para juegos'],
    ['Seguridad', 'Registro de cambios'],
  ])('the %s page replaces the empty state', async (title, text) => {
    engine();
    await mount();
    fireEvent.click(screen.getByTitle(title));
    await flush();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByText(UNAVAILABLE_TEXT)).toBeNull();
  });

  it('opens every page at its top, whatever the page before was scrolled to', async () => {
    engine((b) => b.answer('get_history', [sample()]));
    await mount();
    const main = document.querySelector('main.main') as HTMLElement;
    for (const [title, go] of [
      ['Windows', () => fireEvent.click(screen.getByTitle('Windows'))],
      ['Energia', () => fireEvent.click(screen.getByTitle('Energia'))],
      ['Dashboard', () => fireEvent.click(screen.getByTitle('Dashboard'))],
      ['Warzone', () => fireEvent.click(screen.getByText('Configurar'))],
    ] as const) {
      main.scrollTop = 437;
      main.scrollLeft = 12;
      go();
      expect([title, main.scrollTop, main.scrollLeft]).toEqual([title, 0, 0]);
    }
  });

  it('shows the version in the footer once the engine has told it', async () => {
    const version = deferred<string>();
    engine((b) => b.answer('app_version', () => version.promise));
    await mount();
    expect(screen.getByText('Vantrel v\u2026 \u00B7 By Orsadin')).toBeTruthy();
    await act(async () => version.resolve('0.2.7'));
    expect(screen.getByText('Vantrel v0.2.7 \u00B7 By Orsadin')).toBeTruthy();
  });

  it('shows the logo and the emblem as undraggable images', async () => {
    engine();
    await mount();
    const imgs = [...document.querySelectorAll('.brand img')] as HTMLImageElement[];
    expect(imgs.map((i) => [i.className, i.alt, i.getAttribute('draggable')])).toEqual([
      ['brand-full', 'Vantrel', 'false'],
      ['brand-mini', 'Vantrel', 'false'],
    ]);
  });
});

describe('the top bar', () => {
  it('says it is connecting until the history arrives, and shows no sample badges before it', async () => {
    const history = deferred<unknown>();
    engine((b) => {
      b.answer('get_history', () => history.promise);
      b.answer('is_admin', () => new Promise(() => {}));
    });
    await mount();
    expect(badges()).toEqual(['badge crit|Conectando con el motor...']);
    await act(async () => history.resolve([sample()]));
    expect(badges()).toEqual(['badge ok| Estado: Excelente (100)']);
  });

  it('outside the shell shows the preview badge and no play button', async () => {
    await mount();
    expect(badges()).toEqual(['badge crit|Vista previa sin backend']);
    expect(document.querySelector('.btn-play')).toBeNull();
  });

  it.each([
    [70, 'ok'],
    [69, 'warn'],
    [45, 'warn'],
    [44, 'crit'],
  ])('gives a health score of %s the kind %s', async (score, kind) => {
    const bridge = engine();
    await mount();
    act(() =>
      bridge.emit('snapshot', sample({ health: { score, label: 'Regular', reasons: [] } })),
    );
    expect(badges()).toContain('badge ' + kind + '| Estado: Regular (' + score + ')');
  });

  it.each([
    [true, 'badge warn|Ejecutando como administrador'],
    [false, 'badge info|Usuario estandar \u00B7 UAC solo cuando haga falta'],
  ])('shows the administrator flag %s', async (admin, badge) => {
    engine((b) => b.answer('is_admin', admin));
    await mount();
    expect(badges()).toContain(badge);
  });

  it('shows no administrator badge when the question failed', async () => {
    engine((b) =>
      b.answer('is_admin', () => {
        throw 'fallo';
      }),
    );
    await mount();
    expect(badges().filter((b) => b.includes('administrador') || b.includes('UAC'))).toEqual([]);
  });

  it('swaps the play button for the game badge while the game runs', async () => {
    const bridge = engine();
    await mount();
    expect(document.querySelector('.btn-play')).not.toBeNull();
    act(() => bridge.emit('snapshot', sample({ game_running: true })));
    expect(document.querySelector('.btn-play')).toBeNull();
    expect(badges()).toContain('badge ok| Warzone en ejecucion');
    act(() => bridge.emit('snapshot', sample({ game_running: false })));
    expect(document.querySelector('.btn-play')!.textContent).toBe('\u25B6 JUGAR');
    expect(badges().some((b) => b.includes('Warzone en ejecucion'))).toBe(false);
  });
});

describe('an engine that stops answering', () => {
  it('is named in the top bar and on the Dashboard from 5 s without a sample until the next', async () => {
    vi.useFakeTimers();
    const bridge = engine((b) => b.answer('get_history', [sample()]));
    await mount();
    const notice = () => document.querySelector('.dashboard .notice.crit')?.textContent ?? null;
    const silent = () => badges().includes('badge crit|El motor no responde');
    await advance(4_000);
    act(() => bridge.emit('snapshot', sample({ cpu_usage: 33 })));
    await advance(4_999);
    expect([silent(), notice()]).toEqual([false, null]);
    await advance(1);
    expect(silent()).toBe(true);
    expect(notice()).toBe('El motor no responde: las cifras son las ultimas recibidas.');
    // The last figures stay, marked as such; the connecting badge does not come back.
    expect(badges()).not.toContain('badge crit|Conectando con el motor...');
    act(() => bridge.emit('snapshot', sample({ cpu_usage: 34 })));
    expect([silent(), notice()]).toEqual([false, null]);
  });

  it('is not claimed outside the shell, where no engine ever answered', async () => {
    vi.useFakeTimers();
    await mount();
    await advance(60_000);
    expect(badges()).toEqual(['badge crit|Vista previa sin backend']);
    expect(document.querySelector('.dashboard .notice')).toBeNull();
  });
});

describe('the play button', () => {
  it('launches once and stays disabled until 8 s after the call ended', async () => {
    vi.useFakeTimers();
    const launch = deferred<string>();
    const bridge = engine((b) => b.answer('warzone_launch', () => launch.promise));
    await mount();
    const play = document.querySelector('.btn-play') as HTMLButtonElement;
    fireEvent.click(play);
    expect(play.disabled).toBe(true);
    expect(play.textContent).toBe('Abriendo...');
    await advance(20_000); // the call itself may take long
    expect(play.disabled).toBe(true);
    await act(async () => launch.resolve('Abriendo Warzone con Battle.net...'));
    expect(toasts()).toEqual(['Abriendo Warzone con Battle.net...']);
    await advance(7999);
    expect(play.disabled).toBe(true);
    fireEvent.click(play);
    await advance(1);
    expect(play.disabled).toBe(false);
    expect(play.textContent).toBe('\u25B6 JUGAR');
    expect(bridge.calls.filter((c) => c.name === 'warzone_launch')).toHaveLength(1);
  });

  it('shows a failed launch as an error toast', async () => {
    engine((b) =>
      b.answer('warzone_launch', () => {
        throw 'No se encontro Warzone instalado.';
      }),
    );
    await mount();
    fireEvent.click(document.querySelector('.btn-play')!);
    await flush();
    expect(toasts()).toEqual(['No se encontro Warzone instalado.']);
    expect(document.querySelector('.toast.err')).not.toBeNull();
  });
});

describe('updates', () => {
  // The shell finds 0.2.8 at its first check and opens the update dialog from the banner; each
  // install answers with install().
  async function openUpdateDialog(install: () => Promise<unknown>) {
    vi.useFakeTimers();
    const bridge = engine((b) => {
      b.answer('update_check', update028);
      b.answer('update_install', install);
    });
    await mount();
    await advance(FIRST_CHECK_MS);
    fireEvent.click(screen.getByText('Ver y actualizar'));
    await flush();
    return bridge;
  }

  it('checks 8 s after the start, then every 30 minutes from the start', async () => {
    vi.useFakeTimers();
    const bridge = engine();
    const checks = () => bridge.calls.filter((c) => c.name === 'update_check').length;
    await mount();
    await advance(FIRST_CHECK_MS - 1);
    expect(checks()).toBe(0);
    await advance(1);
    expect(checks()).toBe(1);
    await advance(CHECK_EVERY_MS - FIRST_CHECK_MS - 1);
    expect(checks()).toBe(1);
    await advance(1);
    expect(checks()).toBe(2);
    await advance(CHECK_EVERY_MS - 1);
    expect(checks()).toBe(2);
    await advance(1);
    expect(checks()).toBe(3);
  });

  it('shows a found update in the banner and the badge until a later check finds none', async () => {
    vi.useFakeTimers();
    let reply: unknown = update028;
    engine((b) => b.answer('update_check', () => reply));
    await mount();
    expect(document.querySelector('.update-banner')).toBeNull();
    await advance(FIRST_CHECK_MS);
    const banner = document.querySelector('.update-banner') as HTMLElement;
    expect(within(banner).getByText('Nueva actualizacion disponible: Vantrel 0.2.8')).toBeTruthy();
    expect(within(banner).getByText('Tienes la 0.2.7. Arreglos del panel')).toBeTruthy();
    expect(badges()).toContain('badge ok| Actualizacion 0.2.8 disponible');

    fireEvent.click(topBar().querySelector('button.badge')!);
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Vantrel 0.2.8 disponible')).toBeTruthy();
    expect(
      within(dialog).getByText('Tienes la version 0.2.7. Publicada: 2025-03-01.'),
    ).toBeTruthy();
    expect(dialog.querySelector('.update-notes')!.textContent).toBe(update028.notes);
    fireEvent.click(within(dialog).getByText('Mas tarde'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.querySelector('.update-banner')).not.toBeNull();

    reply = { current: '0.2.7', available: false, version: null, notes: null, date: null };
    await advance(CHECK_EVERY_MS);
    expect(document.querySelector('.update-banner')).toBeNull();
    expect(badges().some((b) => b.includes('Actualizacion'))).toBe(false);
  });

  it('cannot be closed during the download and reopens its buttons after a failed install', async () => {
    const install = deferred<unknown>();
    const bridge = await openUpdateDialog(() => install.promise);
    expect(bridge.listeners('update-progress')).toBe(1);

    fireEvent.click(screen.getByText('Actualizar ahora'));
    expect(screen.getByText('Descargando... 0%')).toBeTruthy();
    act(() => bridge.emit('update-progress', 42));
    expect(screen.getByText('Descargando... 42%')).toBeTruthy();
    expect((screen.getByText('Mas tarde') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText('Actualizar ahora') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(document.querySelector('.modal-bg')!);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).not.toBeNull();

    await act(async () =>
      install.reject('La actualizacion fallo (no se instalo nada): firma no valida'),
    );
    expect(toasts()).toEqual(['La actualizacion fallo (no se instalo nada): firma no valida']);
    expect(screen.queryByText(/Descargando/)).toBeNull();
    expect((screen.getByText('Mas tarde') as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(document.querySelector('.modal-bg')!);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(bridge.listeners('update-progress')).toBe(0);
  });

  it('takes progress only while its own install runs, so a late event cannot lock it', async () => {
    let install = deferred<unknown>();
    const bridge = await openUpdateDialog(() => install.promise);
    const buttons = () =>
      ['Mas tarde', 'Actualizar ahora'].map(
        (t) => (screen.getByText(t) as HTMLButtonElement).disabled,
      );

    // Before any install of its own: not taken.
    act(() => bridge.emit('update-progress', 30));
    expect(screen.queryByText(/Descargando/)).toBeNull();
    expect(buttons()).toEqual([false, false]);

    fireEvent.click(screen.getByText('Actualizar ahora'));
    act(() => bridge.emit('update-progress', 60));
    expect(screen.getByText('Descargando... 60%')).toBeTruthy();
    await act(async () => install.reject('La actualizacion fallo (no se instalo nada): x'));
    // The failure's answer came first; the download's last events follow it.
    act(() => bridge.emit('update-progress', 80));
    act(() => bridge.emit('update-progress', 100));
    expect(screen.queryByText(/Descargando/)).toBeNull();
    expect(buttons()).toEqual([false, false]);

    // A second attempt takes its own progress again.
    install = deferred<unknown>();
    fireEvent.click(screen.getByText('Actualizar ahora'));
    act(() => bridge.emit('update-progress', 5));
    expect(screen.getByText('Descargando... 5%')).toBeTruthy();
    expect(buttons()).toEqual([true, true]);
  });

  it('the About card checks by itself and opens the dialog or says there is nothing new', async () => {
    let reply: unknown = {
      current: '0.2.7',
      available: false,
      version: null,
      notes: null,
      date: null,
    };
    engine((b) => b.answer('update_check', () => reply));
    await mount();
    fireEvent.click(screen.getByTitle('Apariencia'));
    fireEvent.click(screen.getByText('Buscar actualizaciones'));
    expect(screen.getByText('Buscando...')).toBeTruthy();
    await flush();
    expect(toasts()).toEqual(['Ya tienes la ultima version (0.2.7)']);
    expect(screen.getByText('Buscar actualizaciones')).toBeTruthy();

    reply = { ...update028, notes: null, date: null };
    fireEvent.click(screen.getByText('Buscar actualizaciones'));
    await flush();
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Tienes la version 0.2.7.')).toBeTruthy();
    expect(dialog.querySelector('.update-notes')).toBeNull();
    expect(document.querySelector('.update-banner')).not.toBeNull();
  });
});
