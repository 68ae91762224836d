// Records the engine sends to the page, as far as the interface reads them.

export interface Health {
  score: number;
  label: string;
  reasons: string[];
}

export interface GpuSnapshot {
  name: string;
  vendor: string;
  usage: number | null;
  temp: number | null;
  clock_mhz: number | null;
  mem_clock_mhz: number | null;
  vram_used_mb: number | null;
  vram_total_mb: number | null;
  power_w: number | null;
  power_limit_w: number | null;
  thermal_throttle: boolean;
  power_throttle: boolean;
  source: string;
}

// One telemetry sample, pushed once a second as the event "snapshot".
export interface Snapshot {
  ts: number;
  cpu_usage: number;
  cpu_per_core: (number | null)[];
  cpu_freq_mhz: number | null;
  cpu_temp: number | null;
  cpu_power_w: number | null;
  cpu_thermal_hint: boolean;
  ram_total_mb: number;
  ram_used_mb: number;
  gpu: GpuSnapshot | null;
  disk_temp: number | null;
  fps: number | null;
  frametime_ms: number | null;
  low1_fps: number | null;
  latency_ms: number | null;
  fps_source: string;
  game_running: boolean;
  health: Health;
  temp_source: string;
}

// The answer of `update_check`.
export interface UpdateStatus {
  current: string;
  available: boolean;
  version: string | null;
  notes: string | null;
  date: string | null;
}

// The status words shared by text colours, badge kinds and bar states.
export type Status = 'ok' | 'warn' | 'crit' | 'na' | 'info';
