// The stored benchmark runs compared per power plan.
import { DASH, fmt } from '../../lib/format';
import type { BenchRun } from '../../lib/types';

export interface PlanGroup {
  plan: string;
  runs: BenchRun[];
}

// The runs grouped by plan text, groups in the order their plan first occurs.
export function groupByPlan(runs: readonly BenchRun[]): PlanGroup[] {
  const groups = new Map<string, BenchRun[]>();
  for (const r of runs) {
    const list = groups.get(r.plan);
    if (list) list.push(r);
    else groups.set(r.plan, [r]);
  }
  return [...groups].map(([plan, list]) => ({ plan, runs: list }));
}

// The mean over the values that are present; null over none.
export function meanOf(values: readonly (number | null | undefined)[]): number | null {
  const present = values.filter((v): v is number => typeof v === 'number' && Number.isFinite(v));
  return present.length ? present.reduce((a, b) => a + b, 0) / present.length : null;
}

export function PlanComparison({ runs }: { runs: BenchRun[] | null }) {
  if (!runs || runs.length === 0) {
    return (
      <div className="small muted">
        Aun no hay pruebas. Haz una captura en Benchmark con cada plan para compararlos con datos
        reales.
      </div>
    );
  }
  return (
    <table className="plan-runs">
      <thead>
        <tr>
          <th>Plan</th>
          <th>Pruebas</th>
          <th>FPS medio</th>
          <th>1% low</th>
          <th>GPU W</th>
          <th>CPU W</th>
          <th>{'CPU \u00b0C'}</th>
        </tr>
      </thead>
      <tbody>
        {groupByPlan(runs).map((g, i) => (
          <tr key={i}>
            <td>{g.plan || DASH}</td>
            <td>{g.runs.length}</td>
            <td>{fmt(meanOf(g.runs.map((r) => r.frames?.avg_fps)), 1)}</td>
            <td>{fmt(meanOf(g.runs.map((r) => r.frames?.low1_fps)), 1)}</td>
            <td>{fmt(meanOf(g.runs.map((r) => r.gpu_power_avg)))}</td>
            <td>{fmt(meanOf(g.runs.map((r) => r.cpu_power_avg)))}</td>
            <td>{fmt(meanOf(g.runs.map((r) => r.cpu_temp_avg)))}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
