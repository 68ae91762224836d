// What the Benchmark page works out from the engine's runs: the A/B rows, the default choice,
// the changes applied between two runs and the label tables.
import { deltaPct, fmt, verdict, type Verdict } from '../../lib/format';
import type { BenchRun, ChangeLogEntry } from '../../lib/types';

export interface CompareMetric {
  label: string;
  value: (r: BenchRun) => number | null | undefined;
  higherIsBetter: boolean;
  decimals: number;
}

export const compareMetrics: CompareMetric[] = [
  { label: 'FPS medio', value: (r) => r.frames?.avg_fps, higherIsBetter: true, decimals: 1 },
  { label: '1% low FPS', value: (r) => r.frames?.low1_fps, higherIsBetter: true, decimals: 1 },
  { label: '0.1% low FPS', value: (r) => r.frames?.low01_fps, higherIsBetter: true, decimals: 1 },
  {
    label: 'Frametime medio (ms)',
    value: (r) => r.frames?.avg_ft_ms,
    higherIsBetter: false,
    decimals: 2,
  },
  {
    label: 'Frametime p99 (ms)',
    value: (r) => r.frames?.p99_ft_ms,
    higherIsBetter: false,
    decimals: 2,
  },
  { label: 'Uso CPU (%)', value: (r) => r.cpu_avg, higherIsBetter: false, decimals: 0 },
  { label: 'Uso GPU (%)', value: (r) => r.gpu_avg, higherIsBetter: true, decimals: 0 },
  { label: 'Temp CPU (\u00b0C)', value: (r) => r.cpu_temp_avg, higherIsBetter: false, decimals: 0 },
  { label: 'Temp GPU (\u00b0C)', value: (r) => r.gpu_temp_avg, higherIsBetter: false, decimals: 0 },
  { label: 'Potencia GPU (W)', value: (r) => r.gpu_power_avg, higherIsBetter: false, decimals: 0 },
  { label: 'Potencia CPU (W)', value: (r) => r.cpu_power_avg, higherIsBetter: false, decimals: 0 },
];

export const causeLabels: Record<string, { label: string; kind: string }> = {
  gpu: { label: 'GPU', kind: 'warn' },
  cpu: { label: 'CPU / juego', kind: 'crit' },
  wait: { label: 'Espera externa', kind: 'info' },
  unknown: { label: 'Sin datos', kind: '' },
};

export const limiterKinds: Record<string, string> = {
  gpu: 'warn',
  cpu: 'warn',
  mixed: 'ok',
  cap: 'info',
  unknown: '',
};

export function limiterKind(kind: string): string {
  return Object.prototype.hasOwnProperty.call(limiterKinds, kind) ? limiterKinds[kind] : '';
}

export function causeBadge(cause: string): { label: string; kind: string } {
  return Object.prototype.hasOwnProperty.call(causeLabels, cause)
    ? causeLabels[cause]
    : { label: cause, kind: '' };
}

export const chartTooltipStyle = {
  background: '#0f1316',
  border: '1px solid #222a30',
  borderRadius: 8,
  fontSize: 12,
};

const present = (v: number | null | undefined): v is number =>
  typeof v === 'number' && Number.isFinite(v);

export interface CompareRow {
  label: string;
  a: string;
  b: string;
  change: string;
  verdict: Verdict;
  av: number | null;
  bv: number | null;
}

export function compareRows(a: BenchRun, b: BenchRun): CompareRow[] {
  return compareMetrics.map((m) => {
    const av = m.value(a);
    const bv = m.value(b);
    const d = present(av) && present(bv) ? deltaPct(av, bv) : null;
    return {
      label: m.label,
      a: fmt(av, m.decimals),
      b: fmt(bv, m.decimals),
      change: d == null ? '\u2014' : (d > 0 ? '+' : '') + fmt(d, 1) + '%',
      verdict: verdict(d, m.higherIsBetter),
      av: present(av) ? av : null,
      bv: present(bv) ? bv : null,
    };
  });
}

// The verdict's badge: its text and kind.
export function verdictBadge(v: Verdict): { text: string; kind: string } {
  switch (v) {
    case 'sin datos':
      return { text: 'Sin datos', kind: '' };
    case 'igual':
      return { text: 'Dentro del ruido (\u00b13%)', kind: '' };
    case 'mejor':
      return { text: 'Mejor', kind: 'ok' };
    default:
      return { text: 'Peor', kind: 'crit' };
  }
}

// The instant of a local RFC 3339 time with its offset; null when it cannot be read.
export function instant(text: string | null | undefined): number | null {
  if (!text) return null;
  const m =
    /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|([+-])(\d{2}):(\d{2}))$/.exec(
      text,
    );
  if (!m) return null;
  const utc = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6], m[7] ? +m[7] * 1000 : 0);
  if (m[8] === 'Z') return utc;
  const offset = (+m[10] * 60 + +m[11]) * 60_000;
  return m[9] === '+' ? utc - offset : utc + offset;
}

// The titles of the changes applied strictly between the two runs' starts, in the log's order.
// Times are compared as instants: across a change of the UTC offset (autumn's repeated hour)
// their texts do not sort in time order.
export function changesBetween(a: BenchRun, b: BenchRun, log: ChangeLogEntry[] | null): string[] {
  const ta = instant(a.started_at);
  const tb = instant(b.started_at);
  if (!log || ta == null || tb == null) return [];
  const from = Math.min(ta, tb);
  const to = Math.max(ta, tb);
  return log
    .filter((c) => {
      const t = instant(c.applied_at);
      return t != null && t > from && t < to;
    })
    .map((c) => c.title);
}

// The default A and B once the list holds two runs and A was never chosen: the second run
// (the older) as A and the first (the newest) as B.
export function defaultChoice(
  runs: BenchRun[] | null,
  a: number | null,
): { a: number; b: number } | null {
  if (a != null || !runs || runs.length < 2) return null;
  return { a: runs[1].id, b: runs[0].id };
}

// The stutter badge's kind from the rate per minute.
export function stutterKind(perMin: number): string {
  return perMin >= 6 ? 'crit' : perMin >= 2 ? 'warn' : 'ok';
}
