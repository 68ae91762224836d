export interface UsageBarProps {
  value: number;
  warn?: number;
  crit?: number;
}

export function UsageBar({ value, warn = 75, crit = 90 }: UsageBarProps) {
  const cls = value >= crit ? 'bar crit' : value >= warn ? 'bar warn' : 'bar';
  const width = Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
  return (
    <div className={cls}>
      <div style={{ width: width + '%' }} />
    </div>
  );
}
