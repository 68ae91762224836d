import type { Snapshot } from '../src/lib/types';

// One telemetry sample with plain values; tests override what they look at.
export function sample(over: Partial<Snapshot> = {}): Snapshot {
  return {
    ts: 1_700_000_000_000,
    cpu_usage: 12,
    cpu_per_core: [10, 14],
    cpu_freq_mhz: 3600,
    cpu_temp: null,
    cpu_power_w: null,
    cpu_thermal_hint: false,
    ram_total_mb: 16384,
    ram_used_mb: 6000,
    gpu: null,
    disk_temp: null,
    fps: null,
    frametime_ms: null,
    low1_fps: null,
    latency_ms: null,
    fps_source: '',
    game_running: false,
    health: {
      score: 100,
      label: 'Excelente',
      reasons: ['Sin alertas con los sensores disponibles'],
    },
    temp_source: '',
    ...over,
  };
}
