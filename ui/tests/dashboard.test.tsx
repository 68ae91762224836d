import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { DashboardPage } from '../src/pages/DashboardPage';
import { SnapshotProvider } from '../src/lib/snapshot';
import type { GpuSnapshot, Snapshot } from '../src/lib/types';
import { installBridge } from './fakeBridge';
import { sample } from './sample';

const flush = () => act(async () => {});
const card = (label: string) =>
  [...document.querySelectorAll('.stat')].find(
    (c) => c.querySelector('.stat-label')!.textContent === label,
  )!;
const value = (label: string) => card(label).querySelector('.stat-value')!;
const sub = (label: string) => card(label).querySelector('.stat-sub')?.textContent ?? null;
// The number of points a card's chart draws.
const points = (label: string) => {
  const d = card(label).querySelector('.recharts-area-curve')?.getAttribute('d') ?? '';
  return d ? (d.match(/[LC]/g)?.length ?? 0) + 1 : 0;
};

function gpu(over: Partial<GpuSnapshot> = {}): GpuSnapshot {
  return {
    name: 'NVIDIA GeForce RTX 4070',
    vendor: 'NVIDIA',
    usage: 35,
    temp: 61,
    clock_mhz: 1905,
    mem_clock_mhz: 10501,
    vram_used_mb: 2048,
    vram_total_mb: 8192,
    power_w: 120.4,
    power_limit_w: 200,
    thermal_throttle: false,
    power_throttle: false,
    source: 'nvidia-smi',
    ...over,
  };
}

async function show(history: Snapshot[] = [], inShell = true) {
  const go = vi.fn();
  const bridge = inShell ? installBridge() : null;
  bridge?.answer('get_history', history);
  render(
    <SnapshotProvider>
      <DashboardPage go={go} />
    </SnapshotProvider>,
  );
  await flush();
  const push = async (s: Snapshot) => {
    act(() => bridge!.emit('snapshot', s));
    await flush();
  };
  return { go, push };
}

describe('DashboardPage', () => {
  it('before the first sample: an empty gauge, dashes without units, no per-thread card', async () => {
    await show([], false);
    expect(document.querySelector('.gauge-text')!.textContent).toBe('0');
    expect(document.querySelector('.gauge-label')!.textContent).toBe('...');
    expect(screen.getByText('Recopilando datos...')).toBeTruthy();
    for (const label of [
      'Uso de CPU',
      'Temperatura CPU',
      'Uso de GPU',
      'VRAM utilizada',
      'RAM utilizada',
      'Consumo medido',
    ]) {
      expect(value(label).textContent).toBe('\u2014');
    }
    expect(value('Uso de CPU').className).toBe('stat-value na');
    expect(value('RAM utilizada').className).toBe('stat-value na');
    expect(sub('FPS del juego')).toBe('Sin medicion activa \u2192 Medir en Warzone');
    expect(sub('Uso de GPU')).toBe('Sin telemetria de GPU');
    expect(sub('Frametime / latencia')).toBe('Disponible durante la medicion de FPS');
    expect(document.body.textContent).not.toContain('Carga por nucleo');
  });

  it('shows the sample: health, figures with units, sub-lines and the per-thread tiles', async () => {
    const cores = Array.from({ length: 32 }, (_, i) => i * 3);
    cores[5] = null as unknown as number;
    await show([
      sample({
        cpu_usage: 33.6,
        cpu_per_core: cores,
        cpu_freq_mhz: 4201,
        cpu_temp: 52.9,
        cpu_power_w: 51.3,
        temp_source: 'Sensores avanzados de Vantrel',
        gpu: gpu(),
        disk_temp: 39.3,
        fps: 143.7,
        low1_fps: 98.1,
        frametime_ms: 6.958,
        latency_ms: 11.25,
        fps_source: 'PresentMon (directo)',
        game_running: true,
        health: { score: 92, label: 'Excelente', reasons: ['CPU caliente (80 C)'] },
      }),
    ]);
    expect(document.querySelector('.gauge-text')!.textContent).toBe('92');
    expect(screen.getByText('CPU caliente (80 C)')).toBeTruthy();
    expect(value('FPS del juego').textContent).toBe('144');
    expect(value('FPS del juego').className).toBe('stat-value ok');
    expect(sub('FPS del juego')).toBe('1% low 98 \u00b7 PresentMon (directo)');
    expect(value('Uso de CPU').textContent).toBe('34%');
    expect(sub('Uso de CPU')).toBe('4201 MHz');
    expect(value('Temperatura CPU').textContent).toBe('53\u00b0C');
    expect(sub('Temperatura CPU')).toBe('Sensores avanzados de Vantrel');
    expect(sub('Uso de GPU')).toBe('NVIDIA GeForce RTX 4070');
    expect(sub('Temperatura GPU')).toBe('nvidia-smi');
    expect(value('Frecuencia GPU').textContent).toBe('1905MHz');
    expect(sub('Frecuencia GPU')).toBe('Memoria 10501 MHz');
    expect(value('VRAM utilizada').textContent).toBe('2.0/ 8.0 GB');
    expect(value('RAM utilizada').textContent).toBe('5.9/ 16.0 GB');
    expect(sub('RAM utilizada')).toBe('37%');
    expect(value('Consumo medido').textContent).toBe('172W');
    expect(sub('Consumo medido')).toBe('GPU 120 W \u00b7 CPU 51 W');
    expect(sub('Temperatura almacenamiento')).toBeNull();
    expect(value('Frametime / latencia').textContent).toBe('6.96ms');
    expect(sub('Frametime / latencia')).toBe('Latencia 11.3 ms');
    expect(screen.getByText(/Warzone detectado en ejecucion/)).toBeTruthy();

    expect(screen.getByText('Carga por nucleo (32 hilos)')).toBeTruthy();
    const tiles = [...document.querySelectorAll('.core')] as HTMLElement[];
    expect(tiles).toHaveLength(32);
    expect(tiles[31].title).toBe('Hilo 31: 93%');
    expect((tiles[31].lastElementChild as HTMLElement).style.height).toBe('93%');
    expect(tiles[5].title).toBe('Hilo 5: \u2014%');
    expect(tiles[5].textContent).toBe('\u2014');
    expect((tiles[5].lastElementChild as HTMLElement).style.height).toBe('0%');
  });

  it.each([
    [{ cpu_usage: 79.9 }, 'Uso de CPU', 'ok'],
    [{ cpu_usage: 80 }, 'Uso de CPU', 'warn'],
    [{ cpu_usage: 95 }, 'Uso de CPU', 'crit'],
    [{ cpu_temp: 80 }, 'Temperatura CPU', 'warn'],
    [{ cpu_temp: 90 }, 'Temperatura CPU', 'crit'],
    [{ gpu: gpu({ temp: 78 }) }, 'Temperatura GPU', 'warn'],
    [{ gpu: gpu({ temp: 85 }) }, 'Temperatura GPU', 'crit'],
    [{ disk_temp: 60 }, 'Temperatura almacenamiento', 'warn'],
    [{ disk_temp: 70 }, 'Temperatura almacenamiento', 'crit'],
    [{ gpu: gpu({ vram_used_mb: 7537 }) }, 'VRAM utilizada', 'crit'],
    [{ gpu: gpu({ vram_total_mb: 0 }) }, 'VRAM utilizada', 'na'],
    [{ ram_used_mb: 13108, ram_total_mb: 16384 }, 'RAM utilizada', 'warn'],
    [{ ram_total_mb: 0 }, 'RAM utilizada', 'ok'],
  ])('colours %o on %s as %s', async (over, label, cls) => {
    await show([sample(over as Partial<Snapshot>)]);
    expect(value(label).className).toBe('stat-value ' + cls);
  });

  it('handles missing GPU data, partial power figures and a rate without its 1 % low', async () => {
    const { push } = await show([sample({ cpu_power_w: 40 })]);
    expect(value('Uso de GPU').textContent).toBe('\u2014');
    expect(value('Temperatura GPU').textContent).toBe('\u2014');
    expect(value('Frecuencia GPU').textContent).toBe('\u2014');
    expect(value('VRAM utilizada').textContent).toBe('\u2014');
    expect(value('Consumo medido').textContent).toBe('40W');
    expect(sub('Consumo medido')).toBe('GPU \u2014 \u00b7 CPU 40 W');
    expect(sub('Temperatura almacenamiento')).toBe(
      'Activa los sensores avanzados (CPU \u00b7 GPU \u00b7 RAM)',
    );

    await push(
      sample({
        gpu: gpu({ vram_total_mb: 0, thermal_throttle: true }),
        fps: 60,
        fps_source: 'PresentMon (directo)',
      }),
    );
    expect(value('VRAM utilizada').textContent).toBe('2.0GB');
    expect(sub('Temperatura GPU')).toBe('Throttling termico activo');
    expect(card('Temperatura GPU').querySelector('.stat-sub .crit')).not.toBeNull();
    expect(sub('FPS del juego')).toBe('1% low \u2014 \u00b7 PresentMon (directo)');
    expect(value('Consumo medido').textContent).toBe('120W');
  });

  it('draws one chart point per sample, leaving out what is missing, and grows with each event', async () => {
    const { push } = await show([sample({ cpu_usage: 10 }), sample({ cpu_usage: 20 })]);
    expect(points('Uso de CPU')).toBe(2);
    await push(sample({ cpu_usage: 30 }));
    await push(sample({ cpu_usage: 40 }));
    expect(points('Uso de CPU')).toBe(4);
    // A power sum of 0 gives no point; the line joins over it.
    await push(sample({ cpu_power_w: 10 }));
    await push(sample({ cpu_power_w: 0 }));
    await push(sample({ cpu_power_w: 12 }));
    expect(points('Consumo medido')).toBe(2);
  });

  it('goes to the other pages', async () => {
    const { go } = await show([sample()]);
    fireEvent.click(screen.getByText('OPTIMIZE MY PC'));
    fireEvent.click(screen.getByText('Perfiles de Warzone'));
    fireEvent.click(screen.getByText('Benchmark antes/despues'));
    fireEvent.click(screen.getByText('Revisar drivers'));
    fireEvent.click(screen.getByText('Medir en Warzone'));
    fireEvent.click(screen.getByText('Configurar'));
    expect(go.mock.calls.map((c) => c[0])).toEqual(['opt', 'wz', 'bench', 'drivers', 'wz', 'wz']);
    expect(screen.getByText('Warzone no esta en ejecucion')).toBeTruthy();
  });
});
