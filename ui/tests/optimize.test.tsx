import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { OptimizePage } from '../src/pages/OptimizePage';
import { ToastProvider } from '../src/lib/toast';
import type { ApplyResult, SystemAnalysis, Tweak } from '../src/lib/types';
import { deferred, installBridge, type FakeBridge } from './fakeBridge';
import {
  NOT_BUILT,
  analysis,
  callsOf,
  cardStarting,
  cardTitled,
  flush,
  toasts,
  tweak,
} from './tuning';

const currentStep = () => document.querySelector('.step.cur')?.textContent ?? null;
const doneSteps = () => [...document.querySelectorAll('.step.done')].map((s) => s.textContent);
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const cards = () =>
  [...document.querySelectorAll('.tweak')].map(
    (c) =>
      (c.querySelector('input') as HTMLInputElement).checked +
      ' ' +
      c.querySelector('.tweak-title')!.textContent,
  );
const recTitle = () => cardStarting('Recomendaciones').querySelector('h3 > span')!.textContent;
const tick = (title: string) => fireEvent.click(screen.getByRole('checkbox', { name: title }));
const results = () =>
  [...cardTitled('Resultados').querySelectorAll('tbody tr')].map((tr) =>
    [...tr.querySelectorAll('td')].map((td) => td.textContent).join('|'),
  );

// The results an engine gives for the ids sent, each applied.
const allApplied = (ids: string[]): ApplyResult[] =>
  ids.map((id) => ({
    id,
    ok: true,
    message: id.startsWith('power:') ? 'Plan de energia activado.' : 'Aplicado.',
  }));

interface Engine {
  analyze?: () => SystemAnalysis | Promise<SystemAnalysis>;
  applyMany?: (args: Record<string, unknown>) => unknown;
}

async function show(engine: Engine = {}, more?: (b: FakeBridge) => void) {
  const bridge = installBridge();
  bridge.answer('analyze', engine.analyze ?? (() => analysis()));
  bridge.answer('create_restore_point', 'Vantrel: Optimize My PC');
  bridge.answer(
    'apply_many',
    engine.applyMany ?? ((a: Record<string, unknown>) => allApplied(a.ids as string[])),
  );
  bridge.answer('restore_tweak', 'Restaurado.');
  more?.(bridge);
  render(
    <ToastProvider>
      <OptimizePage />
    </ToastProvider>,
  );
  await flush();
  return bridge;
}

async function analysed(engine: Engine = {}, more?: (b: FakeBridge) => void) {
  const bridge = await show(engine, more);
  fireEvent.click(button('OPTIMIZE MY PC'));
  await flush();
  return bridge;
}

async function applySelected() {
  fireEvent.click(button(/^Aplicar seleccionadas/));
  fireEvent.click(within(screen.getByRole('dialog')).getByText('Aplicar'));
  await flush();
  await flush();
}

describe('OptimizePage, the analysis', () => {
  it('starts at the first screen and walks the steps while the engine analyses', async () => {
    vi.useFakeTimers();
    const pending = deferred<SystemAnalysis>();
    const bridge = await show({ analyze: () => pending.promise });
    expect([...document.querySelectorAll('.step')].map((s) => s.textContent)).toEqual([
      '1. Analizar hardware',
      '2. Revisar sistema',
      '3. Detectar oportunidades',
      '4. Recomendaciones',
      '5. Seleccionar',
      '6. Aplicar',
      '7. Resultados',
      '8. Restaurar',
    ]);
    expect(currentStep()).toBeNull();
    expect(callsOf(bridge, 'analyze')).toHaveLength(0);
    expect(
      screen.getByText(/^Se analiza el hardware y la configuracion de Windows\./),
    ).toBeTruthy();

    fireEvent.click(button('OPTIMIZE MY PC'));
    expect(currentStep()).toBe('1. Analizar hardware');
    expect(screen.getByText('Analizando el sistema...')).toBeTruthy();
    expect(screen.queryByText('OPTIMIZE MY PC')).toBeNull();
    await act(async () => vi.advanceTimersByTime(249));
    expect(currentStep()).toBe('1. Analizar hardware');
    await act(async () => vi.advanceTimersByTime(1));
    expect(currentStep()).toBe('2. Revisar sistema');
    expect(doneSteps()).toEqual(['1. Analizar hardware']);

    await act(async () => pending.resolve(analysis()));
    expect(currentStep()).toBe('5. Seleccionar');
    expect(doneSteps()).toHaveLength(4);
    expect(screen.queryByText('Analizando el sistema...')).toBeNull();
    expect(callsOf(bridge, 'analyze')).toEqual([{ name: 'analyze', args: {} }]);
  });

  it('shows the hardware, the advice, the findings and the processes worth closing', async () => {
    await analysed();
    expect(cardTitled('CPU').textContent).toBe(
      'CPUAMD Ryzen 7 5800X 8-Core Processor8 nucleos / 16 hilos \u00b7 3801 MHz',
    );
    // A GPU without video memory shows only its driver.
    expect(cardTitled('GPU').textContent).toBe(
      'GPUNVIDIA GeForce RTX 30708.0 GB VRAM \u00b7 driver 32.0.15.6094' +
        'Microsoft Basic Display Adapterdriver 10.0.22621.1',
    );
    expect(cardTitled('Memoria').textContent).toBe(
      'Memoria32.0 GB16.0 GB @ 3200 MHz \u00b7 16.0 GB @ 3200 MHz',
    );
    expect(cardTitled('Sistema').textContent).toBe(
      'SistemaMicrosoft Windows 11 ProBuild 22631 \u00b7 Micro-Star International Co., Ltd. MAG B550 TOMAHAWK ',
    );
    expect(cardStarting('Ajustes segun tu procesador').textContent).toContain(
      'Sin requisitos especiales de planificacion.',
    );

    const diag = cardTitled('Diagnostico (3)');
    expect(
      [...diag.querySelectorAll('.check')].map(
        (c) => c.querySelector('.badge')!.className + '|' + c.textContent,
      ),
    ).toEqual([
      'badge crit|highDisco C:\\ casi lleno (9% libre)Quedan 43 GB. Poco espacio degrada el rendimiento de SSD, actualizaciones y archivos temporales del juego.',
      'badge warn|mediumDisco D:\\ con poco espacio (15% libre)Quedan 150 GB; conviene mantener >20% libre en SSD.',
      'badge info|infoTemperatura de CPU no disponibleWindows no expone este sensor sin un driver.',
    ]);
    const hogs = cardTitled(
      'Procesos con alto consumo (cierralos manualmente desde CPU \u00b7 GPU \u00b7 RAM si no los necesitas)',
    );
    expect([...hogs.querySelectorAll('.badge')].map((b) => b.textContent)).toEqual([
      'chrome.exe \u00b7 2100 MB \u00b7 7.3% CPU',
      'Discord.exe \u00b7 900 MB \u00b7 \u2014% CPU',
    ]);
    expect(cardTitled('Resultados')).toBeUndefined();
  });

  it('lists the tweaks not applied and ticks the recommended ones', async () => {
    const tweaks = [
      tweak('reg:game_mode', { recommended: true }),
      tweak('reg:hags_on', { admin: true, reboot: true }),
      tweak('reg:game_dvr_off', { applied: true }),
      tweak('power:maximum', { recommended: true }),
    ];
    await analysed({ analyze: () => analysis({ tweaks }) });
    expect(recTitle()).toBe('Recomendaciones (3 disponibles \u00b7 2 seleccionadas)');
    expect(cards()).toEqual([
      'true Titulo de reg:game_mode',
      'false Titulo de reg:hags_on',
      'true Titulo de power:maximum',
    ]);
    expect(button('Aplicar seleccionadas (2)').disabled).toBe(false);
    // The card: its badges in order, its four texts, no apply or restore buttons here.
    const hags = screen.getByText('Titulo de reg:hags_on').closest('.tweak') as HTMLElement;
    expect(hags.className).toBe('tweak');
    expect(
      [...hags.querySelectorAll('.badge')].map((b) => b.className + '|' + b.textContent),
    ).toEqual(['badge|Juegos', 'badge warn|Admin (UAC)', 'badge warn|Reinicio']);
    expect(hags.querySelector('.kv')!.textContent).toBe(
      'Que modificaCambia reg:hags_onPor quePor reg:hags_onBeneficioBeneficio de reg:hags_onRiesgosRiesgo de reg:hags_on',
    );
    expect(hags.querySelectorAll('button')).toHaveLength(0);
    const mode = screen.getByText('Titulo de reg:game_mode').closest('.tweak') as HTMLElement;
    expect(mode.className).toBe('tweak selected');
    expect(within(mode).getByText('Recomendado').className).toBe('badge info');

    tick('Titulo de reg:game_mode');
    expect(recTitle()).toBe('Recomendaciones (3 disponibles \u00b7 1 seleccionadas)');
    expect(button('Aplicar seleccionadas (1)')).toBeTruthy();
    tick('Titulo de power:maximum');
    expect(button('Aplicar seleccionadas (0)').disabled).toBe(true);
  });

  it('with every tweak applied and without an inventory', async () => {
    await analysed({
      analyze: () =>
        analysis({
          hardware: null,
          findings: [],
          hogs: [],
          tweaks: [tweak('reg:game_mode', { applied: true })],
        }),
    });
    expect(recTitle()).toBe('Recomendaciones (0 disponibles \u00b7 0 seleccionadas)');
    expect(
      screen.getByText('Todas las optimizaciones del catalogo ya estan aplicadas.'),
    ).toBeTruthy();
    expect(button('Aplicar seleccionadas (0)').disabled).toBe(true);
    for (const title of ['CPU', 'GPU', 'Memoria', 'Sistema'])
      expect(cardTitled(title)).toBeUndefined();
    expect(cardTitled('Diagnostico (0)').textContent).toContain(
      'No se detectaron problemas con los datos disponibles.',
    );
    expect(screen.queryByText(/^Procesos con alto consumo/)).toBeNull();
    expect(cardStarting('Ajustes segun tu procesador')).toBeTruthy();
  });

  it('a failed analysis is an error toast and the first screen again', async () => {
    await analysed({
      analyze: () => {
        throw NOT_BUILT;
      },
    });
    expect(toasts()).toEqual(['!' + NOT_BUILT]);
    expect(currentStep()).toBeNull();
    expect(button('OPTIMIZE MY PC').disabled).toBe(false);
    expect(screen.queryByText(/^Recomendaciones/)).toBeNull();
  });

  it('a laptop and a vendor without a model keep their places in the system line', async () => {
    await analysed({
      analyze: () =>
        analysis({ hardware: { ...analysis().hardware!, board_model: '', is_laptop: true } }),
    });
    expect(cardTitled('Sistema').textContent).toBe(
      'SistemaMicrosoft Windows 11 ProBuild 22631 \u00b7 Micro-Star International Co., Ltd.  \u00b7 Portatil',
    );
  });
});

describe('OptimizePage, applying', () => {
  it('asks first, makes a restore point, applies the selection in its order and analyses again', async () => {
    const bridge = await analysed();
    expect(recTitle()).toBe('Recomendaciones (10 disponibles \u00b7 5 seleccionadas)');
    // Untick game mode and tick it again: it goes to the end of the selection. Tick HAGS too.
    tick('Activar Modo Juego de Windows');
    tick('Activar Modo Juego de Windows');
    tick('Activar programacion de GPU acelerada por hardware (HAGS)');

    fireEvent.click(button('Aplicar seleccionadas (6)'));
    const dialog = screen.getByRole('dialog');
    expect(dialog.querySelector('h2')!.textContent).toBe('Aplicar 6 cambios');
    // Listed in the order of the analysis.
    expect([...dialog.querySelectorAll('li')].map((li) => li.textContent)).toEqual([
      'Activar Modo Juego de Windows',
      'Desactivar grabacion en segundo plano de Xbox Game Bar (Game DVR)',
      'Ocultar avisos y panel de inicio de Xbox Game Bar',
      'Activar programacion de GPU acelerada por hardware (HAGS) (pedira permisos de administrador) (requiere reinicio)',
      'Usar plan de energia de maximo rendimiento',
      'Desactivar inicio automatico: Spotify',
    ]);
    expect(dialog.textContent).toContain(
      'Se guarda una copia del valor anterior de cada ajuste para poder restaurarlo individualmente o en bloque desde Seguridad.',
    );
    fireEvent.click(within(dialog).getByText('Cancelar'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(callsOf(bridge, 'apply_many')).toHaveLength(0);

    await applySelected();
    expect(callsOf(bridge, 'create_restore_point')[0].args).toEqual({ reason: 'Optimize My PC' });
    expect(callsOf(bridge, 'apply_many')[0].args).toEqual({
      ids: [
        'reg:game_dvr_off',
        'reg:gamebar_tips_off',
        'power:maximum',
        'startup:Spotify',
        'reg:game_mode',
        'reg:hags_on',
      ],
    });
    // The restore point comes before the apply, the second analysis after it.
    expect(bridge.calls.map((c) => c.name)).toEqual([
      'analyze',
      'create_restore_point',
      'apply_many',
      'analyze',
    ]);
    expect(toasts()).toEqual(['Punto de restauracion de Windows creado']);
    expect(currentStep()).toBe('7. Resultados');
    expect(results()[2]).toBe('power:maximum|Aplicado|Plan de energia activado.|Restaurar');
    expect(cardTitled('Resultados').querySelector('h3')!.textContent).toContain(
      'Mide el impacto real en Benchmark: no se atribuyen mejoras sin probarlas',
    );
  });

  it('sends only what is still listed after the apply and its analysis', async () => {
    let applied = new Set<string>();
    const bridge = await analysed({
      analyze: () => {
        const a = analysis();
        return { ...a, tweaks: a.tweaks.map((t) => ({ ...t, applied: applied.has(t.id) })) };
      },
      applyMany: (args) => {
        const ids = args.ids as string[];
        applied = new Set([...applied, ...ids]);
        return allApplied(ids);
      },
    });
    await applySelected();
    expect(recTitle()).toBe('Recomendaciones (5 disponibles \u00b7 0 seleccionadas)');
    tick('Titulo de reg:bg_apps_off');
    await applySelected();
    expect(callsOf(bridge, 'apply_many')[1].args).toEqual({ ids: ['reg:bg_apps_off'] });
  });

  it.each([
    [
      'refused',
      () => {
        throw 'Operacion con permisos de administrador cancelada o fallida.';
      },
      true,
      [
        '!Punto de restauracion no creado: Operacion con permisos de administrador cancelada o fallida.. Se continua con el respaldo propio de cada cambio.',
      ],
    ],
    ['not wanted', () => 'Vantrel: Optimize My PC', false, []],
  ])('a restore point %s never stops the apply', async (_, point, wanted, expected) => {
    const bridge = await analysed({}, (b) => b.answer('create_restore_point', point));
    if (!wanted)
      fireEvent.click(screen.getByRole('checkbox', { name: 'Crear punto de restauracion' }));
    await applySelected();
    expect(callsOf(bridge, 'create_restore_point')).toHaveLength(wanted ? 1 : 0);
    expect(callsOf(bridge, 'apply_many')).toHaveLength(1);
    expect(toasts()).toEqual(expected);
    expect(results()).toHaveLength(5);
  });

  it('a refused batch leaves the apply step without results', async () => {
    const bridge = await analysed({
      applyMany: () => {
        throw 'invalid args `ids` for command apply_many';
      },
    });
    await applySelected();
    expect(toasts()).toEqual([
      'Punto de restauracion de Windows creado',
      '!invalid args `ids` for command apply_many',
    ]);
    expect(currentStep()).toBe('6. Aplicar');
    expect(cardTitled('Resultados')).toBeUndefined();
    expect(callsOf(bridge, 'analyze')).toHaveLength(1);
    expect(button('Aplicar seleccionadas (5)').disabled).toBe(false);
  });

  it('failed ids are error rows without a restore button', async () => {
    await analysed({
      applyMany: () => [
        { id: 'reg:game_mode', ok: true, message: 'Aplicado.' },
        {
          id: 'reg:game_dvr_off',
          ok: false,
          message: 'Ya esta aplicado. Restauralo primero si quieres volver a aplicarlo.',
        },
      ],
    });
    await applySelected();
    expect(results()).toEqual([
      'reg:game_mode|Aplicado|Aplicado.|Restaurar',
      'reg:game_dvr_off|Error|Ya esta aplicado. Restauralo primero si quieres volver a aplicarlo.|',
    ]);
    const badges = cardTitled('Resultados').querySelectorAll('tbody .badge');
    expect([...badges].map((b) => b.className)).toEqual(['badge ok', 'badge crit']);
  });

  // One name registered in two scopes gives two catalogue rows of one id.
  it('counts, lists and sends a start-up id of two entries once', async () => {
    const tweaks = [
      tweak('startup:Spotify', { what: "Marca 'Spotify' (usuario)", recommended: true }),
      tweak('reg:game_mode', { recommended: true }),
      tweak('startup:Spotify', { what: "Marca 'Spotify' (equipo)", recommended: true }),
    ];
    const bridge = await analysed({ analyze: () => analysis({ tweaks }) });
    expect(recTitle()).toBe('Recomendaciones (2 disponibles \u00b7 2 seleccionadas)');
    expect(cards()).toEqual(['true Titulo de startup:Spotify', 'true Titulo de reg:game_mode']);
    expect(screen.getByText("Marca 'Spotify' (usuario)")).toBeTruthy();
    expect(screen.queryByText("Marca 'Spotify' (equipo)")).toBeNull();
    fireEvent.click(button('Aplicar seleccionadas (2)'));
    expect(screen.getByRole('dialog').querySelectorAll('li')).toHaveLength(2);
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Aplicar'));
    await flush();
    await flush();
    expect(callsOf(bridge, 'apply_many')[0].args).toEqual({
      ids: ['startup:Spotify', 'reg:game_mode'],
    });
  });
});

describe('OptimizePage, restoring a result row', () => {
  it('is disabled while it runs, then shows it restored and analyses again', async () => {
    let powerOn = false;
    const pending = deferred<string>();
    const bridge = await analysed(
      {
        analyze: () => {
          const a = analysis();
          const tweaks: Tweak[] = a.tweaks.map((t) =>
            t.id === 'power:maximum' ? { ...t, applied: powerOn } : t,
          );
          return { ...a, tweaks };
        },
        applyMany: (args) => {
          powerOn = (args.ids as string[]).includes('power:maximum');
          return allApplied(args.ids as string[]);
        },
      },
      (b) => b.answer('restore_tweak', () => pending.promise),
    );
    await applySelected();
    const rows = () => cardTitled('Resultados').querySelectorAll('tbody tr');
    const restoreButtons = () =>
      [...cardTitled('Resultados').querySelectorAll('button')] as HTMLButtonElement[];
    expect(screen.queryByText('Usar plan de energia de maximo rendimiento')).toBeNull();

    const powerRow = [...rows()].find((r) => r.textContent!.startsWith('power:maximum'))!;
    const power = within(powerRow as HTMLElement).getByText('Restaurar') as HTMLButtonElement;
    fireEvent.click(power);
    // A second click while the first runs would undo an older change of the same id.
    expect(power.disabled).toBe(true);
    expect(within(powerRow as HTMLElement).getByText('Restaurando...')).toBeTruthy();
    expect(restoreButtons().every((b) => b.disabled)).toBe(true);
    expect(button(/^Aplicar seleccionadas/).disabled).toBe(true);
    fireEvent.click(power);
    expect(callsOf(bridge, 'restore_tweak')).toEqual([
      { name: 'restore_tweak', args: { id: 'power:maximum' } },
    ]);

    powerOn = false;
    await act(async () => pending.resolve('Restaurado.'));
    await flush();
    expect(toasts()).toEqual(['Punto de restauracion de Windows creado', 'Restaurado.']);
    // A restored row no longer shows the green "Aplicado".
    expect(results()[3]).toBe('power:maximum|Restaurado|Restaurado|');
    expect(powerRow.querySelector('.badge.ok')).toBeNull();
    expect(restoreButtons().every((b) => !b.disabled)).toBe(true);
    expect(callsOf(bridge, 'analyze')).toHaveLength(3);
    expect(currentStep()).toBe('7. Resultados');
    // Back among the recommendations, ticked again since its id stayed in the selection.
    expect(
      (
        screen.getByRole('checkbox', {
          name: 'Usar plan de energia de maximo rendimiento',
        }) as HTMLInputElement
      ).checked,
    ).toBe(true);
  });

  it('a refused restore is an error toast and the row stays restorable', async () => {
    const bridge = await analysed({}, (b) =>
      b.answer('restore_tweak', () => {
        throw 'No hay un cambio pendiente de restaurar para este elemento';
      }),
    );
    await applySelected();
    const row = cardTitled('Resultados').querySelector('tbody tr') as HTMLElement;
    fireEvent.click(within(row).getByText('Restaurar'));
    await flush();
    expect(toasts()[1]).toBe('!No hay un cambio pendiente de restaurar para este elemento');
    expect(results()[0]).toBe('reg:game_mode|Aplicado|Aplicado.|Restaurar');
    expect((within(row).getByText('Restaurar') as HTMLButtonElement).disabled).toBe(false);
    expect(callsOf(bridge, 'analyze')).toHaveLength(2);
  });

  it('a new analysis clears the results and replaces the selection', async () => {
    await analysed();
    tick('Titulo de reg:bg_apps_off');
    await applySelected();
    expect(cardTitled('Resultados')).toBeTruthy();
    fireEvent.click(button('Reanalizar'));
    await flush();
    expect(cardTitled('Resultados')).toBeUndefined();
    expect(recTitle()).toBe('Recomendaciones (10 disponibles \u00b7 5 seleccionadas)');
  });
});
