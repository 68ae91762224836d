// Figures worked out from one telemetry sample, shared by the pages that show them.
import type { Snapshot } from './types';

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

// Memory in use, in percent of the total; 0 when the total is unknown.
export function memoryPercent(s: Snapshot): number {
  return s.ram_total_mb > 0 ? (s.ram_used_mb / s.ram_total_mb) * 100 : 0;
}

// Video memory in use, in percent; missing without both figures or with a total of 0.
export function videoMemoryPercent(s: Snapshot): number | null {
  const g = s.gpu;
  if (!g || !isNumber(g.vram_used_mb) || !isNumber(g.vram_total_mb) || g.vram_total_mb === 0)
    return null;
  return (g.vram_used_mb / g.vram_total_mb) * 100;
}

// GPU and CPU power together, a missing one counting as 0; missing when both are.
export function measuredPower(s: Snapshot): number | null {
  const gpu = s.gpu?.power_w;
  const cpu = s.cpu_power_w;
  if (!isNumber(gpu) && !isNumber(cpu)) return null;
  return (isNumber(gpu) ? gpu : 0) + (isNumber(cpu) ? cpu : 0);
}

// The busiest logical processor; 0 when there is none (or no figure for any of them).
export function busiestCore(s: Snapshot | null): number {
  let max = 0;
  for (const v of s?.cpu_per_core ?? []) if (isNumber(v) && v > max) max = v;
  return max;
}
