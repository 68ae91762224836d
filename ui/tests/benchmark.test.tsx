import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { BENCH_POLL_MS, BenchmarkPage } from '../src/pages/BenchmarkPage';
import { LiveDiagnosisStrip } from '../src/pages/bench/LiveDiagnosisStrip';
import { FrameAnalysisCard } from '../src/pages/bench/FrameAnalysisCard';
import { changesBetween, compareRows, defaultChoice, instant } from '../src/pages/bench/logic';
import { ToastProvider } from '../src/lib/toast';
import type { Analysis, BenchRun, BenchStatus, ChangeLogEntry } from '../src/lib/types';
import { installBridge, type FakeBridge } from './fakeBridge';
import { callsOf, cardStarting, cardTitled, change, flush, toasts } from './tuning';

const run = (id: number, over: Partial<BenchRun> = {}): BenchRun => ({
  id,
  label: 'Prueba ' + id,
  started_at: '2025-03-0' + id + 'T20:00:00+01:00',
  plan: 'Equilibrado',
  duration_s: 120,
  cpu_avg: 40,
  gpu_avg: 90,
  cpu_temp_avg: 60,
  gpu_temp_avg: 70,
  gpu_power_avg: 200,
  cpu_power_avg: null,
  frames: {
    avg_fps: 140,
    low1_fps: 90,
    low01_fps: null,
    avg_ft_ms: 7.1,
    p99_ft_ms: 12,
    series: [7, 8, 30],
  },
  analysis: null,
  ...over,
});

const analysis = (over: Partial<Analysis> = {}): Analysis => ({
  frames: 5000,
  duration_s: 60,
  has_busy: true,
  limiter: { kind: 'gpu', label: 'GPU', detail: 'd', gpu_busy_pct: 97.5, cpu_busy_pct: null },
  cap: null,
  stutter_count: 0,
  stutters_per_min: 0,
  by_cause: { gpu: 0, cpu: 0, wait: 0, unknown: 0 },
  worst: [],
  findings: [],
  ...over,
});

const idle: BenchStatus = { running: false, label: '', elapsed_s: 0, samples: 0 };

async function show(runs: BenchRun[] | (() => BenchRun[]), more?: (b: FakeBridge) => void) {
  const bridge = installBridge();
  bridge.answer('bench_status', idle);
  bridge.answer('bench_list', runs);
  bridge.answer('change_log', []);
  more?.(bridge);
  render(
    <ToastProvider>
      <BenchmarkPage />
    </ToastProvider>,
  );
  await flush();
  return bridge;
}

const rowOf = (label: string) => screen.getByText(label).closest('tr') as HTMLElement;
const reportRow = (metric: string) =>
  [...document.querySelectorAll('table.compare tbody tr')].find(
    (tr) => tr.firstElementChild?.textContent === metric,
  ) as HTMLElement;
const cells = (tr: HTMLElement) => [...tr.querySelectorAll('td')].map((td) => td.textContent);

const fps = (avg_fps: number) => ({ frames: { ...run(1).frames!, avg_fps } });
const frametime = (avg_ft_ms: number) => ({ frames: { ...run(1).frames!, avg_ft_ms } });

describe('the A/B rows', () => {
  it('gives each change and verdict by its direction and the 3 % band', () => {
    const cases: [Partial<BenchRun>, Partial<BenchRun>, string, string[]][] = [
      [fps(100), fps(102.9), 'FPS medio', ['+2.9%', 'Dentro del ruido (±3%)']],
      [fps(100), fps(103), 'FPS medio', ['+3.0%', 'Mejor']],
      [frametime(10), frametime(9.7), 'Frametime medio (ms)', ['-3.0%', 'Mejor']],
      [frametime(10), frametime(10.3), 'Frametime medio (ms)', ['+3.0%', 'Peor']],
      [{}, { gpu_avg: 80 }, 'Uso GPU (%)', ['-11.1%', 'Peor']],
      [{}, { cpu_avg: 30 }, 'Uso CPU (%)', ['-25.0%', 'Mejor']],
      [{ cpu_avg: 0 }, { cpu_avg: 30 }, 'Uso CPU (%)', ['\u2014', 'Sin datos']],
      [{}, {}, 'Potencia CPU (W)', ['\u2014', 'Sin datos']],
      [{ frames: null }, {}, '0.1% low FPS', ['\u2014', 'Sin datos']],
    ];
    for (const [a, b, metric, want] of cases) {
      const row = compareRows(run(1, a), run(2, b)).find((r) => r.label === metric)!;
      const badge = {
        'sin datos': 'Sin datos',
        igual: 'Dentro del ruido (±3%)',
        mejor: 'Mejor',
        peor: 'Peor',
      }[row.verdict];
      expect([row.change, badge], metric).toEqual(want);
    }
  });
});

describe('the changes between two runs', () => {
  it('compares instants, bounds exclusive, in the log order', () => {
    const a = run(1, { started_at: '2025-10-26T02:30:00+02:00' }); // before the clocks go back
    const b = run(2, { started_at: '2025-10-26T02:10:00+01:00' }); // 40 minutes later
    const log: ChangeLogEntry[] = [
      change('t3', { title: 'tarde', applied_at: '2025-10-26T02:20:00+01:00' }),
      change('t2', { title: 'en medio', applied_at: '2025-10-26T02:50:00+02:00' }),
      change('t1', { title: 'antes', applied_at: '2025-10-26T02:20:00+02:00' }),
      change('t0', { title: 'en el borde', applied_at: '2025-10-26T02:30:00+02:00' }),
    ];
    // As texts, "02:50+02:00" sorts after "02:10+01:00" and would be left out.
    expect(changesBetween(a, b, log)).toEqual(['en medio']);
    expect(changesBetween(b, a, log)).toEqual(['en medio']);
    expect(changesBetween(a, b, null)).toEqual([]);
    expect(instant('2025-10-26T02:30:00+02:00')).toBe(Date.UTC(2025, 9, 26, 0, 30));
    expect(instant('tarde')).toBeNull();
  });

  it('chooses the two newest runs only once', () => {
    expect(defaultChoice([run(1)], null)).toBeNull();
    expect(defaultChoice([run(3), run(2), run(1)], null)).toEqual({ a: 2, b: 3 });
    expect(defaultChoice([run(3), run(2)], 1)).toBeNull();
  });
});

describe('the Benchmark page', () => {
  it('records a run: start, the running badge, stop and the reload', async () => {
    vi.useFakeTimers();
    let status = idle;
    const bridge = await show([], (b) => {
      b.answer('bench_status', () => status);
      b.answer('bench_start', null);
      b.answer('bench_stop', 1);
    });
    expect(screen.getByText('Aun no hay pruebas.')).toBeTruthy();
    const field = screen.getByLabelText('Nombre de la prueba') as HTMLInputElement;
    expect(field.value).toBe('Antes de optimizar');
    expect(field.maxLength).toBe(60);
    fireEvent.change(field, { target: { value: 'Antes' } });
    fireEvent.click(screen.getByText('Iniciar captura'));
    await flush();
    expect(callsOf(bridge, 'bench_start')[0].args).toEqual({ label: 'Antes' });
    expect(toasts()).toContain('Captura iniciada: juega o reproduce la misma escena');

    status = { running: true, label: 'Antes', elapsed_s: 12, samples: 12 };
    // The badge follows the next poll of the status.
    await act(async () => vi.advanceTimersByTime(BENCH_POLL_MS - 1));
    expect(document.querySelector('.badge.ok')).toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(document.querySelector('.badge.ok')?.textContent).toBe(
      ' Capturando "Antes" \u00b7 12s \u00b7 12 muestras',
    );
    const lists = callsOf(bridge, 'bench_list').length;
    fireEvent.click(screen.getByText('Detener y guardar'));
    await flush();
    expect(toasts()).toContain('Prueba guardada');
    expect(callsOf(bridge, 'bench_list').length).toBe(lists + 1);
  });

  it('shows the rows, the default report and its notice; the same run twice hides it', async () => {
    const older = run(1, { frames: null, cpu_temp_avg: null });
    const newer = run(2);
    await show([newer, older], (b) =>
      b.answer('change_log', [
        change('x', { title: 'Plan cambiado', applied_at: '2025-03-01T21:00:00+01:00' }),
      ]),
    );
    expect(cells(rowOf('Prueba 1')).slice(3, 8)).toEqual([
      'Equilibrado',
      '120s',
      '40% / 90%',
      '\u2014 / 70\u00b0',
      'sin frames',
    ]);
    expect(cells(rowOf('Prueba 2'))[7]).toBe('140.0 / 90.0');
    expect(within(rowOf('Prueba 1')).getByText('2025-03-01 20:00:00')).toBeTruthy();
    const report = cardStarting('Informe: ');
    expect(report.querySelector('h3 span')?.textContent).toBe(
      'Informe: "Prueba 1" (A) vs "Prueba 2" (B)',
    );
    expect(cells(reportRow('FPS medio'))).toEqual([
      'FPS medio',
      '\u2014',
      '140.0',
      '\u2014',
      'Sin datos',
    ]);
    expect(report.querySelector('.notice')?.textContent).toBe(
      'Falta el CSV de frames en alguna prueba: no se puede evaluar el FPS. Cambios aplicados entre ambas pruebas: Plan cambiado. Una diferencia solo es atribuible a esos cambios si la escena, la resolucion, los ajustes del juego y la temperatura ambiente fueron equivalentes; diferencias menores al 3% suelen ser variacion normal entre repeticiones.',
    );
    fireEvent.click(screen.getByLabelText('A: Prueba 2'));
    expect(cardStarting('Informe: ')).toBeUndefined();
  });

  it('without a change log says none was recorded', async () => {
    await show([run(2), run(1)], (b) =>
      b.answer('change_log', () => {
        throw 'no disponible';
      }),
    );
    expect(cardStarting('Informe: ').querySelector('.notice')?.textContent).toContain(
      'Cambios aplicados entre ambas pruebas: ninguno registrado.',
    );
  });

  it('imports a frame log, deletes without asking and shows the engine errors', async () => {
    const bridge = await show([run(2), run(1)], (b) => {
      b.answer('bench_import', ({ csv }: Record<string, unknown>) => {
        if ((csv as File).name.startsWith('bad'))
          throw 'No se encontro la columna MsBetweenPresents ni FrameTime.';
        return null;
      });
      b.answer('bench_delete', null);
    });
    const input = rowOf('Prueba 1').querySelector('input[type=file]') as HTMLInputElement;
    expect(input.accept).toBe('.csv');
    // "Importar CSV" is a button that Tab reaches; pressing it opens the row's own chooser,
    // which Tab skips.
    const choose = within(rowOf('Prueba 1')).getByText('Importar CSV');
    expect([choose.tagName, choose.className, input.tabIndex]).toEqual(['BUTTON', 'btn sm', -1]);
    const opened = vi.fn();
    input.addEventListener('click', opened);
    fireEvent.click(choose);
    expect(opened).toHaveBeenCalledTimes(1);
    const file = (text: string, name = 'log.csv') => new File([text], name, { type: 'text/csv' });
    const log = file('FrameTime\n7\n');
    fireEvent.change(input, { target: { files: [log] } });
    await flush();
    await flush();
    // The file itself goes to the bridge, never a text the page made of it.
    expect(callsOf(bridge, 'bench_import')[0].args).toEqual({ id: 1, csv: log });
    expect(callsOf(bridge, 'bench_import')[0].args.csv).toBe(log);
    expect(toasts()).toContain('Frames importados');
    fireEvent.change(input, { target: { files: [file('bad', 'bad.csv')] } });
    await flush();
    await flush();
    expect(toasts()).toContain('!No se encontro la columna MsBetweenPresents ni FrameTime.');
    fireEvent.click(within(rowOf('Prueba 2')).getByText('Borrar'));
    await flush();
    expect(callsOf(bridge, 'bench_delete')[0].args).toEqual({ id: 2 });
    expect(document.querySelector('.modal')).toBeNull();
  });

  it('toggles a run’s diagnosis card', async () => {
    await show([run(1, { analysis: analysis() })]);
    fireEvent.click(screen.getByText('Diagnostico'));
    expect(cardTitled('Diagnostico de frames: "Prueba 1"')).toBeTruthy();
    fireEvent.click(screen.getByText('Diagnostico'));
    expect(cardTitled('Diagnostico de frames: "Prueba 1"')).toBeUndefined();
  });
});

describe('FrameAnalysisCard', () => {
  it('shows the limiter, the cap, the causes, the findings and the worst stutters', () => {
    render(
      <FrameAnalysisCard
        title="D"
        a={analysis({
          stutter_count: 7,
          stutters_per_min: 6,
          limiter: { kind: 'cpu', label: 'CPU', detail: '', gpu_busy_pct: null, cpu_busy_pct: 80 },
          cap: { fps: 143.6, source: 'x', label: 'Limitador del juego', headroom: null },
          by_cause: { gpu: 1, cpu: 3, wait: 0, unknown: 0 },
          worst: [
            { t_s: 12.34, ms: 55.56, expected_ms: 7, cause: 'cpu', context: ['chrome.exe'] },
            { t_s: 20, ms: 40, expected_ms: 7, cause: 'raro', context: [] },
          ],
          findings: [
            { level: 'warn', certainty: 'Detectado', title: 'T', detail: 'D', action: '' },
            { level: 'crit', certainty: 'Posible', title: 'U', detail: 'E', action: 'Cierra' },
          ],
          has_busy: false,
        })}
      />,
    );
    const card = cardTitled('D');
    expect(card.querySelector('h3 .badge')?.className).toBe('badge crit');
    expect(card.querySelector('h3 .badge')?.textContent).toBe('7 tirones \u00b7 6/min');
    expect(card.textContent).toContain('Sin GPU Busy \u00b7 CPU 80%');
    expect(card.textContent).toContain('144 FPSLimitador del juego');
    expect([...card.querySelectorAll('.cause-row')].map((r) => r.textContent)).toEqual([
      'GPU1',
      'CPU / juego3',
    ]);
    expect([...card.querySelectorAll('.finding-action')].map((e) => e.textContent)).toEqual([
      '\u2192 Cierra',
    ]);
    const rows = [...card.querySelectorAll('tbody tr')].map((tr) => cells(tr as HTMLElement));
    expect(rows).toEqual([
      ['12.3 s', '55.6 ms', '7.0 ms', 'CPU / juego', 'chrome.exe'],
      ['20.0 s', '40.0 ms', '7.0 ms', 'raro', '\u2014'],
    ]);
    expect(card.querySelector('tbody tr:nth-child(2) .badge')?.className).toBe('badge');
    expect(card.textContent).toContain('la causa de los tirones no se puede determinar.');
  });

  it('without stutters says so with an ok badge', () => {
    render(<FrameAnalysisCard title="D" a={analysis()} />);
    const card = cardTitled('D');
    expect(card.querySelector('h3 .badge')?.className).toBe('badge ok');
    expect(card.textContent).toContain('0 tirones \u00b7 0/min');
    expect(card.textContent).toContain('Sin tirones');
    expect(card.textContent).toContain('NingunoLos FPS no van fijos en un valor');
  });
});

describe('LiveDiagnosisStrip', () => {
  it('renders nothing without a diagnosis and the limiter, stutters and composition with one', () => {
    const { container, rerender } = render(<LiveDiagnosisStrip d={null} />);
    expect(container.innerHTML).toBe('');
    rerender(
      <LiveDiagnosisStrip
        d={{
          limiter_kind: 'mixed',
          limiter_label: 'Equilibrado',
          limiter_detail: 'detalle',
          cap_fps: null,
          stutters: 3,
          last_cause: 'GPU',
          composed: true,
        }}
      />,
    );
    expect(container.textContent).toBe(
      'Que limita tus FPS: Equilibrado \u00b7 Tirones (30 s): 3 \u00b7 ultimo: GPU Modo Composeddetalle',
    );
    expect(container.querySelector('.badge')?.className).toBe('badge ok');
    expect(container.querySelector('b.warn')?.textContent).toBe('3');
    rerender(
      <LiveDiagnosisStrip
        d={{
          limiter_kind: 'otro',
          limiter_label: 'X',
          limiter_detail: '',
          cap_fps: null,
          stutters: 2,
          last_cause: null,
          composed: false,
        }}
      />,
    );
    expect(container.querySelector('.badge')?.className).toBe('badge');
    expect(container.querySelector('b.warn')).toBeNull();
  });
});
