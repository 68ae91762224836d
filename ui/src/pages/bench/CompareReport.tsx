// The A/B report of two stored runs: the metric table, the changes applied between them and
// the two charts.
import {
  Bar,
  BarChart,
  CartesianGrid,
  Legend,
  Line,
  LineChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';
import { Badge, Card } from '../../components';
import type { BenchRun } from '../../lib/types';
import { chartTooltipStyle, compareRows, verdictBadge } from './logic';

const axis = { stroke: 'var(--muted)', fontSize: 11 };

export function CompareReport({ a, b, between }: { a: BenchRun; b: BenchRun; between: string[] }) {
  const rows = compareRows(a, b);
  const bars = rows
    .filter((r) => r.label.includes('FPS') && r.av != null && r.bv != null)
    .map((r) => ({
      name: r.label,
      A: Math.round((r.av as number) * 10) / 10,
      B: Math.round((r.bv as number) * 10) / 10,
    }));
  const sa = a.frames?.series ?? [];
  const sb = b.frames?.series ?? [];
  const longest = Math.max(sa.length, sb.length);
  const line = Array.from({ length: longest }, (_, i) => ({ i, A: sa[i], B: sb[i] }));
  return (
    <>
      <Card title={'Informe: "' + a.label + '" (A) vs "' + b.label + '" (B)'}>
        <div className="table-wrap">
          <table className="compare">
            <thead>
              <tr>
                <th>Metrica</th>
                <th>A</th>
                <th>B</th>
                <th>Cambio</th>
                <th>Veredicto</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => {
                const v = verdictBadge(r.verdict);
                return (
                  <tr key={r.label}>
                    <td>{r.label}</td>
                    <td>{r.a}</td>
                    <td>{r.b}</td>
                    <td>{r.change}</td>
                    <td>
                      <Badge kind={v.kind}>{v.text}</Badge>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        <div className="notice small">
          {(!a.frames || !b.frames) && (
            <span className="warn">
              {'Falta el CSV de frames en alguna prueba: no se puede evaluar el FPS. '}
            </span>
          )}
          {'Cambios aplicados entre ambas pruebas: ' +
            (between.length ? between.join(' \u00b7 ') : 'ninguno registrado') +
            '. Una diferencia solo es atribuible a esos cambios si la escena, la resolucion, los ajustes del juego y la temperatura ambiente fueron equivalentes; diferencias menores al 3% suelen ser variacion normal entre repeticiones.'}
        </div>
      </Card>
      {(bars.length > 0 || longest > 0) && (
        <div className="grid g2">
          {bars.length > 0 && (
            <Card title="FPS comparados">
              <ResponsiveContainer width="100%" height={260}>
                <BarChart data={bars}>
                  <CartesianGrid vertical={false} stroke="var(--line)" />
                  <XAxis dataKey="name" {...axis} />
                  <YAxis {...axis} />
                  <Tooltip contentStyle={chartTooltipStyle} />
                  <Legend />
                  <Bar dataKey="A" fill="#4b5a52" radius={[4, 4, 0, 0]} />
                  <Bar dataKey="B" fill="#39ff14" radius={[4, 4, 0, 0]} />
                </BarChart>
              </ResponsiveContainer>
            </Card>
          )}
          {longest > 0 && (
            <Card title="Frametime (ms, picos conservados)">
              <ResponsiveContainer width="100%" height={260}>
                <LineChart data={line}>
                  <CartesianGrid vertical={false} stroke="var(--line)" />
                  <XAxis dataKey="i" hide />
                  <YAxis {...axis} />
                  <Tooltip contentStyle={chartTooltipStyle} />
                  <Legend />
                  <Line
                    dataKey="A"
                    stroke="#8a9a91"
                    strokeWidth={1}
                    dot={false}
                    isAnimationActive={false}
                  />
                  <Line
                    dataKey="B"
                    stroke="#39ff14"
                    strokeWidth={1}
                    dot={false}
                    isAnimationActive={false}
                  />
                </LineChart>
              </ResponsiveContainer>
            </Card>
          )}
        </div>
      )}
    </>
  );
}
