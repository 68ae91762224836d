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

// One row of the process list: every process of one name.
export interface ProcessGroup {
  name: string;
  count: number;
  cpu: number | null; // percent of the whole machine
  mem_mb: number;
  class: 'protected' | 'background' | 'app';
  can_close: boolean;
}

export interface CpuInfo {
  name: string;
  cores: number;
  threads: number;
  max_mhz: number;
}

export interface GpuInfo {
  name: string;
  vendor: string;
  driver: string;
  date: string;
  refresh: number | null;
  vram_mb: number | null;
}

export interface RamModule {
  capacity_mb: number;
  speed_mhz: number;
  manufacturer: string;
}

// The answer of `get_hardware`.
export interface HardwareInfo {
  cpu: CpuInfo;
  gpus: GpuInfo[];
  ram_total_mb: number;
  ram_modules: RamModule[];
  os: string;
  os_build: string;
  board_vendor: string;
  board_model: string;
  is_laptop: boolean;
}

export interface CpuCheck {
  name: string;
  ok: boolean | null;
  detail: string;
  action_url: string | null;
}

// The answer of `cpu_advice`.
export interface CpuAdvice {
  kind: string;
  label: string;
  cpu_name: string;
  is_laptop: boolean;
  on_battery: boolean | null;
  avoid_max_plan: boolean;
  summary: string;
  checks: CpuCheck[];
}

// The answer of `sensors_status`.
export interface SensorsStatus {
  enabled: boolean;
  pawnio_installed: boolean;
  helper_bundled: boolean;
  receiving_data: boolean;
  elevated: boolean;
  sensor_count: number;
}

// One row of the tweak catalogue (`tweak_catalog`, and the `tweaks` of `analyze`).
export interface Tweak {
  id: string;
  kind: string; // "registry", "power", "startup" or "service"
  category: string;
  title: string;
  what: string;
  why: string;
  benefit: string;
  risk: string;
  admin: boolean;
  reboot: boolean;
  applied: boolean;
  recommended: boolean;
}

// One outcome of a batch (`apply_many`, `restore_all`).
export interface ApplyResult {
  id: string;
  ok: boolean;
  message: string;
}

// One value of a Run key (`startup_items`).
export interface StartupItem {
  name: string;
  command: string;
  scope: string;
  enabled: boolean;
  protected: boolean;
  heavy_hint: boolean;
}

// One of the optional services (`services`).
export interface ServiceItem {
  name: string;
  display: string;
  start_mode: string;
  state: string;
}

// One row of the change log (`change_log`), newest first.
export interface ChangeLogEntry {
  id: number;
  tweak_id: string;
  title: string;
  backup: string;
  applied_at: string;
  restored_at: string | null;
}

// One Windows power plan (`energy_plans`).
export interface PowerPlan {
  guid: string;
  name: string;
  active: boolean;
}

// The answer of `energy_stats`.
export interface EnergyStats {
  plan: string;
  is_laptop: boolean;
  gpu_power_w: number | null;
  gpu_power_limit_w: number | null;
  cpu_power_w: number | null;
  measured_total_w: number | null;
  note: string;
}

// One finding of the whole-system analysis.
export interface SystemFinding {
  severity: string;
  title: string;
  detail: string;
}

// The answer of `analyze`.
export interface SystemAnalysis {
  hardware: HardwareInfo | null;
  tweaks: Tweak[];
  findings: SystemFinding[];
  hogs: ProcessGroup[];
  snapshot: Snapshot | null;
  cpu: CpuAdvice;
}

// The frame statistics of a stored run (`FrameStats`); the Energy page reads the two rates.
export interface RunFrames {
  avg_fps: number;
  low1_fps: number;
  low01_fps?: number | null;
  avg_ft_ms?: number;
  p99_ft_ms?: number;
  series?: number[];
}

// What limits the frame rate, and a frame-rate cap, of a run's analysis.
export interface Limiter {
  kind: string;
  label: string;
  detail: string;
  gpu_busy_pct: number | null;
  cpu_busy_pct: number | null;
}
export interface FpsCap {
  fps: number;
  source: string;
  label: string;
  headroom: number | null;
}
export interface Stutter {
  t_s: number;
  ms: number;
  expected_ms: number;
  cause: string;
  context: string[];
}
export interface CauseCounts {
  gpu: number;
  cpu: number;
  wait: number;
  unknown: number;
}
export interface Finding {
  level: string;
  certainty: string;
  title: string;
  detail: string;
  action: string | null;
}
// The frame analysis of a run (`Analysis`).
export interface Analysis {
  frames: number;
  duration_s: number;
  has_busy: boolean;
  limiter: Limiter;
  cap: FpsCap | null;
  stutter_count: number;
  stutters_per_min: number;
  by_cause: CauseCounts;
  worst: Stutter[];
  findings: Finding[];
}

// The live capture's one-line diagnosis (`diag` of the live status).
export interface LiveDiagnosis {
  limiter_kind: string;
  limiter_label: string;
  limiter_detail: string;
  cap_fps: number | null;
  stutters: number;
  last_cause: string | null;
  composed: boolean;
}

// The live capture's status (`live` of `fps_status`).
export interface FpsLiveStatus {
  active: boolean;
  target: string | null;
  mode: string;
  fps: number | null;
  frametime_ms: number | null;
  low1_fps: number | null;
  latency_ms: number | null;
  frames_total: number;
  error: string | null;
  diag: LiveDiagnosis | null;
}

// The reply of `fps_status`.
export interface FpsStatus {
  live: FpsLiveStatus;
  direct_available: boolean;
  presentmon_found: boolean;
  game: string | null;
}

// One stored benchmark run (`bench_list`); the Energy page reads only a few of its fields.
export interface BenchRun {
  id: number;
  label: string;
  plan: string;
  frames: RunFrames | null;
  gpu_power_avg: number | null;
  cpu_power_avg: number | null;
  cpu_temp_avg: number | null;
  started_at?: string;
  duration_s?: number;
  cpu_avg?: number | null;
  gpu_avg?: number | null;
  gpu_temp_avg?: number | null;
  analysis?: Analysis | null;
}

// The answer of `bench_status`.
export interface BenchStatus {
  running: boolean;
  label: string;
  elapsed_s: number;
  samples: number;
}
