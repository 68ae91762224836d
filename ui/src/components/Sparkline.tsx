import { Area, AreaChart, ResponsiveContainer, YAxis } from 'recharts';

export interface SparklineProps {
  data: (number | null | undefined)[];
  max?: number | 'auto';
  color?: string;
}

// Sparklines of one colour share one gradient.
export function gradientId(color: string): string {
  return 'g' + color.replace(/[^A-Za-z0-9]/g, '');
}

export function Sparkline({ data, max = 100, color = 'var(--neon)' }: SparklineProps) {
  const points = data.map((v, i) => ({
    i,
    v: typeof v === 'number' && Number.isFinite(v) ? v : null,
  }));
  const id = gradientId(color);
  return (
    <ResponsiveContainer width="100%" height="100%">
      <AreaChart data={points} margin={{ top: 2, right: 0, bottom: 0, left: 0 }}>
        <defs>
          <linearGradient id={id} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor={color} stopOpacity={0.45} />
            <stop offset="100%" stopColor={color} stopOpacity={0} />
          </linearGradient>
        </defs>
        <YAxis hide domain={[0, max]} />
        <Area
          type="monotone"
          dataKey="v"
          stroke={color}
          strokeWidth={1.6}
          fill={'url(#' + id + ')'}
          isAnimationActive={false}
          connectNulls
          dot={false}
          activeDot={false}
        />
      </AreaChart>
    </ResponsiveContainer>
  );
}
