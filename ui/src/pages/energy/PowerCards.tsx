// The active plan and the measured power draw.
import { Card } from '../../components';
import { DASH, fmt } from '../../lib/format';
import type { EnergyStats } from '../../lib/types';

export function PowerCards({ stats }: { stats: EnergyStats | null }) {
  return (
    <div className="grid g4-fixed">
      <Card title="Plan activo">{stats?.plan ? <b className="ok">{stats.plan}</b> : DASH}</Card>
      <Card title="Potencia GPU (medida)">
        <Watts value={stats?.gpu_power_w} />
        <div className="small muted">{'Limite ' + fmt(stats?.gpu_power_limit_w, 0, ' W')}</div>
      </Card>
      <Card title="Potencia CPU (medida)">
        <Watts value={stats?.cpu_power_w} />
      </Card>
      <Card title="Total componentes medidos">
        <Watts value={stats?.measured_total_w} />
        <div className="small muted">{stats?.note}</div>
      </Card>
    </div>
  );
}

// A power figure without decimals; its unit shows also beside the dash.
function Watts({ value }: { value: number | null | undefined }) {
  return (
    <div className="stat-value">
      {fmt(value)}
      <span className="unit">W</span>
    </div>
  );
}
