import type { ReactNode } from 'react';
import { DASH } from '../lib/format';
import { Sparkline } from './Sparkline';

export interface StatCardProps {
  label: ReactNode;
  value: number | string;
  unit?: ReactNode;
  sub?: ReactNode;
  cls?: string;
  spark?: (number | null | undefined)[];
  sparkMax?: number | 'auto';
}

export function StatCard({ label, value, unit, sub, cls = '', spark, sparkMax }: StatCardProps) {
  return (
    <div className="card stat">
      <div className="stat-label">{label}</div>
      <div className={cls ? 'stat-value ' + cls : 'stat-value'}>
        {value}
        {value !== DASH && unit != null && unit !== '' && <span className="unit">{unit}</span>}
      </div>
      {sub != null && sub !== '' && <div className="stat-sub">{sub}</div>}
      {spark && (
        <div className="spark">
          <Sparkline data={spark} max={sparkMax} />
        </div>
      )}
    </div>
  );
}
