export interface GaugeProps {
  value: number;
  label: string;
}

const RADIUS = 52;
export const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

export function gaugeColor(value: number): string {
  if (value >= 70) return 'var(--neon)';
  if (value >= 45) return '#ffb020';
  return '#ff4d4f';
}

// The circular health gauge: a ring that fills clockwise from the top.
export function Gauge({ value, label }: GaugeProps) {
  const color = gaugeColor(value);
  const share = Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
  const arc = (share / 100) * CIRCUMFERENCE;
  return (
    <svg
      className="gauge"
      viewBox="0 0 140 140"
      width={150}
      height={150}
      role="img"
      aria-label={label + ': ' + value}
    >
      <circle cx={70} cy={70} r={RADIUS} fill="none" stroke="var(--line)" strokeWidth={11} />
      <circle
        className="gauge-arc"
        cx={70}
        cy={70}
        r={RADIUS}
        fill="none"
        stroke={color}
        strokeWidth={11}
        strokeLinecap="round"
        strokeDasharray={arc + ' ' + CIRCUMFERENCE}
        transform="rotate(-90 70 70)"
        style={{ filter: 'drop-shadow(0 0 6px ' + color + ')' }}
      />
      <text className="gauge-text" x={70} y={74} textAnchor="middle">
        {value}
      </text>
      <text className="gauge-label" x={70} y={96} textAnchor="middle">
        {label}
      </text>
    </svg>
  );
}
