// Number and time formatting shared by every page.
import type { Status } from './types';

export const DASH = '\u2014';

function isMissing(v: unknown): v is null | undefined {
  return typeof v !== 'number' || !Number.isFinite(v);
}

// The number with exactly `decimals` decimals (halves up on the stored value) and the suffix;
// the em dash for a missing value. A value that rounds to zero carries no minus sign.
export function fmt(v: number | null | undefined, decimals = 0, suffix = ''): string {
  if (isMissing(v)) return DASH;
  let text = v.toFixed(decimals);
  if (/^-0(\.0*)?$/.test(text)) text = text.slice(1);
  return text + suffix;
}

// A stored ISO time as the tables show it: date and time to the second, without the zone.
export function dateTime(iso: string | null | undefined): string {
  return (iso ?? '').replace('T', ' ').slice(0, 19);
}

export function pct(part: number, whole: number): number {
  return whole > 0 ? (part / whole) * 100 : 0;
}

// Megabytes as gigabytes with one decimal, without a unit; the em dash when missing.
export function mbToGb(mb: number | null | undefined): string {
  return isMissing(mb) ? DASH : fmt(mb / 1024, 1);
}

// The change from a to b in percent of the magnitude of a; null when it cannot be told.
export function deltaPct(
  a: number | null | undefined,
  b: number | null | undefined,
): number | null {
  if (a == null || b == null || a === 0) return null;
  return ((b - a) / Math.abs(a)) * 100;
}

export type Verdict = 'sin datos' | 'igual' | 'mejor' | 'peor';

export function verdict(d: number | null | undefined, higherIsBetter: boolean, noise = 3): Verdict {
  if (d == null) return 'sin datos';
  if (Math.abs(d) < noise) return 'igual';
  return d > 0 === higherIsBetter ? 'mejor' : 'peor';
}

export function classify(
  v: number | null | undefined,
  warn: number,
  crit: number,
): Exclude<Status, 'info'> {
  if (isMissing(v)) return 'na';
  if (v >= crit) return 'crit';
  if (v >= warn) return 'warn';
  return 'ok';
}
