import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { EnergyPage } from '../src/pages/EnergyPage';
import { ToastProvider } from '../src/lib/toast';
import type { BenchRun, CpuAdvice, EnergyStats, PowerPlan } from '../src/lib/types';
import { deferred, installBridge, type FakeBridge } from './fakeBridge';
import { NOT_BUILT, callsOf, cardTitled, flush, standardAdvice, toasts } from './tuning';

const BALANCED = '381b4222-f694-41f0-9685-ff5bb260df2e';
const HIGH = '8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c';
const OURS = '5d1f0c2e-9b8a-4c3d-8e7f-112233445566';
const OLD = '0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3';

const plan = (guid: string, name: string, active = false): PowerPlan => ({ guid, name, active });
const windowsPlans = () => [
  plan(BALANCED, 'Equilibrado', true),
  plan(HIGH, 'High performance'),
  plan(OURS, 'Vantrel - Balanced Gaming'),
  plan(OLD, 'QuellVane - Maximum Performance'),
];

const stats = (over: Partial<EnergyStats> = {}): EnergyStats => ({
  plan: 'Equilibrado',
  is_laptop: false,
  gpu_power_w: 180.4,
  gpu_power_limit_w: 200,
  cpu_power_w: null,
  measured_total_w: 180.4,
  note: 'Potencia de CPU no disponible (requiere LibreHardwareMonitor). Total = suma de componentes medidos; no incluye placa, discos ni perifericos',
  ...over,
});

const x3d: CpuAdvice = {
  ...standardAdvice,
  kind: 'DualCcdX3d',
  label: 'Ryzen X3D de doble CCD',
  cpu_name: 'AMD Ryzen 9 7950X3D 16-Core Processor',
  avoid_max_plan: true,
};

type Answer<T> = T | (() => T);
interface Machine {
  stats?: Answer<EnergyStats>;
  plans?: Answer<PowerPlan[]>;
  runs?: Answer<BenchRun[]>;
  advice?: Answer<CpuAdvice>;
}
const fail = (text: string) => () => {
  throw text;
};

async function show(m: Machine = {}, more?: (b: FakeBridge) => void) {
  const bridge = installBridge();
  bridge.answer('energy_stats', m.stats ?? stats());
  bridge.answer('energy_plans', m.plans ?? windowsPlans());
  bridge.answer('bench_list', m.runs ?? fail(NOT_BUILT));
  bridge.answer('cpu_advice', m.advice ?? standardAdvice);
  bridge.answer('energy_set', null);
  bridge.answer('energy_apply_preset', 'Vantrel - Maximum Performance');
  bridge.answer('energy_create_custom', OURS);
  bridge.answer('energy_delete', null);
  more?.(bridge);
  render(
    <ToastProvider>
      <EnergyPage />
    </ToastProvider>,
  );
  await flush();
  return bridge;
}

const planCard = () => cardTitled('Planes de energia de Windows');
const planRows = () =>
  [...planCard().querySelectorAll('tbody tr')].map((tr) =>
    [...tr.querySelectorAll('td')].map((td) => td.textContent).join('|'),
  );
const rowOf = (name: string) =>
  [...planCard().querySelectorAll('tbody tr')].find(
    (tr) => tr.querySelector('td')!.firstChild!.textContent === name,
  ) as HTMLElement;
const preset = (name: string) =>
  within(screen.getByText(name).closest('.card') as HTMLElement).getByText('Activar');
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const value = (title: string) => cardTitled(title).querySelector('.stat-value')!.textContent;
const plansLoaded = (b: FakeBridge) => callsOf(b, 'energy_plans').length;

describe('EnergyPage, the figures', () => {
  it('shows the active plan and the measured power, and asks again every three seconds', async () => {
    vi.useFakeTimers();
    let answer = stats();
    const bridge = await show({ stats: () => answer });
    expect(cardTitled('Plan activo').textContent).toBe('Plan activoEquilibrado');
    expect(cardTitled('Plan activo').querySelector('b')!.className).toBe('ok');
    expect(value('Potencia GPU (medida)')).toBe('180W');
    expect(cardTitled('Potencia GPU (medida)').textContent).toContain('Limite 200 W');
    // The unit stays beside a dash.
    expect(value('Potencia CPU (medida)')).toBe('\u2014W');
    expect(value('Total componentes medidos')).toBe('180W');
    expect(cardTitled('Total componentes medidos').textContent).toContain(
      'Potencia de CPU no disponible (requiere LibreHardwareMonitor). Total = suma',
    );
    expect(callsOf(bridge, 'energy_stats')).toHaveLength(1);

    answer = stats({ plan: 'Vantrel - Maximum Performance', gpu_power_w: 150 });
    await act(async () => vi.advanceTimersByTime(3000));
    expect(callsOf(bridge, 'energy_stats')).toHaveLength(2);
    expect(cardTitled('Plan activo').textContent).toBe('Plan activoVantrel - Maximum Performance');
    expect(value('Potencia GPU (medida)')).toBe('150W');

    // A failed poll keeps the last figures and says nothing.
    bridge.answer('energy_stats', fail(NOT_BUILT));
    await act(async () => vi.advanceTimersByTime(3000));
    expect(callsOf(bridge, 'energy_stats')).toHaveLength(3);
    expect(value('Potencia GPU (medida)')).toBe('150W');
    expect(toasts()).toEqual([]);
  });

  it.each([
    ['before any answer', fail(NOT_BUILT)],
    [
      'an unreadable plan and no power',
      () => stats({ plan: '', gpu_power_w: null, gpu_power_limit_w: null, measured_total_w: null }),
    ],
  ])('%s: dashes', async (_, answer) => {
    await show({ stats: answer });
    expect(cardTitled('Plan activo').textContent).toBe('Plan activo\u2014');
    expect(value('Potencia GPU (medida)')).toBe('\u2014W');
    expect(cardTitled('Potencia GPU (medida)').textContent).toContain('Limite \u2014');
    expect(value('Total componentes medidos')).toBe('\u2014W');
  });

  it.each([
    ['a dual-CCD X3D laptop', x3d, true, ['warn X3D', 'warn laptop']],
    ['a dual-CCD X3D desktop', x3d, false, ['warn X3D']],
    ['a standard laptop', standardAdvice, true, ['warn laptop']],
    ['no advice', fail(NOT_BUILT), false, []],
  ])('notices on %s', async (_, advice, laptop, expected) => {
    await show({ advice, stats: stats({ is_laptop: laptop }) });
    const notices = [...document.querySelectorAll('.energy > .notice')].map(
      (n) =>
        n.className.replace('notice ', '').replace(' mb', '') +
        ' ' +
        (n.textContent!.startsWith('Portatil') ? 'laptop' : 'X3D'),
    );
    expect(notices).toEqual(expected);
  });

  it('the X3D warning names the processor and switches to Windows Balanced', async () => {
    const bridge = await show({ advice: x3d });
    const warning = document.querySelector('.energy > .notice') as HTMLElement;
    expect(warning.textContent).toBe(
      'AMD Ryzen 9 7950X3D 16-Core Processor: AMD requiere el plan Equilibrado de Windows para que los juegos se ejecuten en los nucleos con 3D V-Cache. Maximum Performance y Balanced Gaming pueden reducir tus FPS en este procesador. Los perfiles de Warzone ya usan Equilibrado automaticamente.Usar plan Equilibrado',
    );
    expect([...warning.querySelectorAll('b')].map((b) => b.textContent)).toEqual([
      'AMD Ryzen 9 7950X3D 16-Core Processor:',
      'Equilibrado',
    ]);
    fireEvent.click(within(warning).getByText('Usar plan Equilibrado'));
    await flush();
    expect(callsOf(bridge, 'energy_set')[0].args).toEqual({ guid: BALANCED });
    expect(toasts()).toEqual(['Plan Equilibrado activado']);
    expect(plansLoaded(bridge)).toBe(2);
  });
});

describe('EnergyPage, plans', () => {
  it('lists the plans: the active one without buttons, deletion only for our own', async () => {
    await show();
    expect(planRows()).toEqual([
      'Equilibrado' + BALANCED + '|Activo|',
      'High performance' + HIGH + '||Activar',
      'Vantrel - Balanced Gaming' + OURS + '||ActivarEliminar',
      'QuellVane - Maximum Performance' + OLD + '||ActivarEliminar',
    ]);
    expect(within(rowOf('Equilibrado')).getByText('Activo').className).toBe('badge ok');
    expect(within(rowOf('Vantrel - Balanced Gaming')).getByText('Eliminar').className).toBe(
      'btn sm danger',
    );
  });

  it('our own plan while active cannot be deleted', async () => {
    await show({
      plans: [plan(OURS, 'Vantrel - Balanced Gaming', true), plan(BALANCED, 'Equilibrado')],
    });
    expect(planRows()).toEqual([
      'Vantrel - Balanced Gaming' + OURS + '|Activo|',
      'Equilibrado' + BALANCED + '||Activar',
    ]);
  });

  it('deleting asks first, since the change log cannot undo it', async () => {
    const bridge = await show();
    fireEvent.click(within(rowOf('Vantrel - Balanced Gaming')).getByText('Eliminar'));
    const dialog = screen.getByRole('dialog');
    expect(dialog.querySelector('h2')!.textContent).toBe('Eliminar plan de energia');
    expect(dialog.textContent).toContain(
      'Se eliminara el plan Vantrel - Balanced Gaming de Windows.',
    );
    expect(within(dialog).getByText('Eliminar').className).toBe('btn danger');
    fireEvent.click(within(dialog).getByText('Cancelar'));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(callsOf(bridge, 'energy_delete')).toHaveLength(0);

    fireEvent.click(within(rowOf('QuellVane - Maximum Performance')).getByText('Eliminar'));
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Eliminar'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await flush();
    expect(callsOf(bridge, 'energy_delete').map((c) => c.args)).toEqual([{ guid: OLD }]);
    expect(toasts()).toEqual(['Plan eliminado']);
    expect(plansLoaded(bridge)).toBe(2);
  });

  it.each([
    [
      'a preset',
      () => preset('Maximum Performance'),
      'energy_apply_preset',
      { preset: 'maximum' },
      'Maximum Performance activado',
    ],
    [
      'another preset',
      () => preset('Energy Efficient'),
      'energy_apply_preset',
      { preset: 'efficient' },
      'Energy Efficient activado',
    ],
    [
      'a listed plan',
      () => within(rowOf('High performance')).getByText('Activar'),
      'energy_set',
      { guid: HIGH },
      'Plan High performance activado',
    ],
  ])(
    'activating %s: one change at a time, its toast, the list again',
    async (_, target, command, args, done) => {
      const pending = deferred<unknown>();
      const bridge = await show({}, (b) => b.answer(command, () => pending.promise));
      fireEvent.click(target());
      expect(callsOf(bridge, command).map((c) => c.args)).toEqual([args]);
      const changing = [...document.querySelectorAll('button')].filter(
        (b) => b.textContent !== 'Actualizar',
      );
      expect(changing.length).toBe(3 + 3 + 2 + 1);
      expect(changing.every((b) => b.disabled)).toBe(true);
      // The list can be asked for again meanwhile.
      expect((screen.getByText('Actualizar') as HTMLButtonElement).disabled).toBe(false);
      await act(async () => pending.resolve(null));
      await flush();
      expect(toasts()).toEqual([done]);
      expect(plansLoaded(bridge)).toBe(2);
      expect(changing.every((b) => !b.disabled)).toBe(true);
    },
  );

  it('a refused change is an error toast and the list stays', async () => {
    const bridge = await show({}, (b) =>
      b.answer('energy_delete', fail('No se puede eliminar el plan activo')),
    );
    fireEvent.click(within(rowOf('Vantrel - Balanced Gaming')).getByText('Eliminar'));
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Eliminar'));
    await flush();
    expect(toasts()).toEqual(['!No se puede eliminar el plan activo']);
    expect(plansLoaded(bridge)).toBe(1);
    expect(planRows()).toHaveLength(4);
  });

  it('a failed list is a notice in its card; "Actualizar" asks again', async () => {
    let answer: () => PowerPlan[] = fail(NOT_BUILT);
    const bridge = await show({ plans: () => answer() });
    expect(planCard().querySelector('.notice.crit')!.textContent).toBe(NOT_BUILT);
    expect(screen.getByText('Maximum Performance')).toBeTruthy();
    answer = windowsPlans;
    fireEvent.click(screen.getByText('Actualizar'));
    await flush();
    expect(plansLoaded(bridge)).toBe(2);
    expect(planRows()).toHaveLength(4);
  });
});

describe('EnergyPage, a custom plan', () => {
  it('sends the form as typed; the new plan is not activated', async () => {
    const bridge = await show();
    expect(field('Nombre').value).toBe('Mi perfil');
    expect(field('Nombre').maxLength).toBe(40);
    expect([
      field('Estado minimo del procesador (%)').min,
      field('Estado minimo del procesador (%)').max,
    ]).toEqual(['0', '100']);
    expect([
      field('Estado maximo del procesador (%)').min,
      field('Estado maximo del procesador (%)').max,
    ]).toEqual(['1', '100']);
    const boost = screen.getByLabelText('Modo boost') as HTMLSelectElement;
    expect([...boost.options].map((o) => o.value + ' ' + o.text)).toEqual([
      '0 Desactivado',
      '1 Activado',
      '2 Agresivo',
      '3 Eficiente',
      '4 Eficiente agresivo',
    ]);
    expect(boost.value).toBe('2');

    fireEvent.click(screen.getByText('Crear plan'));
    await flush();
    expect(callsOf(bridge, 'energy_create_custom')[0].args).toEqual({
      name: 'Mi perfil',
      min: 10,
      max: 100,
      boost: 2,
    });
    expect(toasts()).toEqual(['Plan creado']);
    expect(plansLoaded(bridge)).toBe(2);
    expect(callsOf(bridge, 'energy_set')).toHaveLength(0);

    fireEvent.change(field('Nombre'), { target: { value: 'Torneo #1' } });
    fireEvent.change(field('Estado minimo del procesador (%)'), { target: { value: '' } });
    fireEvent.change(field('Estado maximo del procesador (%)'), { target: { value: '85' } });
    fireEvent.change(boost, { target: { value: '4' } });
    fireEvent.click(screen.getByText('Crear plan'));
    await flush();
    // An emptied field is sent as 0; the engine checks the ranges and the name.
    expect(callsOf(bridge, 'energy_create_custom')[1].args).toEqual({
      name: 'Torneo #1',
      min: 0,
      max: 85,
      boost: 4,
    });
  });

  it("shows the engine's refusal", async () => {
    await show({}, (b) =>
      b.answer('energy_create_custom', fail('Valores fuera de rango (min<=max<=100, boost 0-5)')),
    );
    fireEvent.change(field('Estado minimo del procesador (%)'), { target: { value: '50' } });
    fireEvent.change(field('Estado maximo del procesador (%)'), { target: { value: '40' } });
    fireEvent.click(screen.getByText('Crear plan'));
    await flush();
    expect(toasts()).toEqual(['!Valores fuera de rango (min<=max<=100, boost 0-5)']);
  });
});

describe('EnergyPage, runs per plan', () => {
  const run = (id: number, plan: string, over: Partial<BenchRun> = {}): BenchRun => ({
    id,
    label: 'Prueba ' + id,
    plan,
    frames: { avg_fps: 140, low1_fps: 90 },
    gpu_power_avg: 200,
    cpu_power_avg: null,
    cpu_temp_avg: 70,
    ...over,
  });
  const table = () =>
    [
      ...cardTitled('Rendimiento vs consumo por plan (de tus benchmarks)').querySelectorAll('tr'),
    ].map((tr) => [...tr.querySelectorAll('th,td')].map((c) => c.textContent).join('|'));
  const NO_RUNS =
    'Aun no hay pruebas. Haz una captura en Benchmark con cada plan para compararlos con datos reales.';

  it('groups the runs by plan in the order they first occur and averages what is there', async () => {
    await show({
      runs: [
        run(5, 'Vantrel - Maximum Performance', {
          frames: { avg_fps: 150.25, low1_fps: 95.5 },
          cpu_temp_avg: 75,
        }),
        run(4, 'Equilibrado', { gpu_power_avg: null, cpu_power_avg: 65.5 }),
        run(3, 'Vantrel - Maximum Performance', {
          frames: null,
          gpu_power_avg: 210,
          cpu_temp_avg: 76,
        }),
        run(2, ''),
        run(1, 'Equilibrado', { frames: { avg_fps: 120, low1_fps: 80 }, gpu_power_avg: 180 }),
      ],
    });
    expect(table()).toEqual([
      'Plan|Pruebas|FPS medio|1% low|GPU W|CPU W|CPU \u00b0C',
      'Vantrel - Maximum Performance|2|150.3|95.5|205|\u2014|76',
      'Equilibrado|2|130.0|85.0|180|66|70',
      '\u2014|1|140.0|90.0|200|\u2014|70',
    ]);
  });

  it('a group without frames shows dashes for the frame rates', async () => {
    await show({ runs: [run(1, 'Equilibrado', { frames: null })] });
    expect(table()[1]).toBe('Equilibrado|1|\u2014|\u2014|200|\u2014|70');
  });

  it.each([
    ['no stored run', () => []],
    ['a failed list', fail(NOT_BUILT)],
    ['runs still loading', () => new Promise<never>(() => {}) as never],
  ])('%s: the no-runs text', async (_, runs) => {
    await show({ runs });
    expect(cardTitled('Rendimiento vs consumo por plan (de tus benchmarks)').textContent).toContain(
      NO_RUNS,
    );
  });
});
