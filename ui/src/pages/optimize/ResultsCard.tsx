// What the last apply did, one row per tweak, each applied one with its own restore.
import { Badge, Card } from '../../components';
import type { ApplyResult } from '../../lib/types';

export const RESTORED = 'Restaurado';

export interface ResultsCardProps {
  results: ApplyResult[];
  disabled: boolean;
  onRestore: (index: number, id: string) => void;
}

export function ResultsCard({ results, disabled, onRestore }: ResultsCardProps) {
  return (
    <Card
      title="Resultados"
      right={
        <span className="small muted">
          Mide el impacto real en Benchmark: no se atribuyen mejoras sin probarlas
        </span>
      }
    >
      <table className="results">
        <thead>
          <tr>
            <th>Optimizacion</th>
            <th>Estado</th>
            <th>Detalle</th>
            <th></th>
          </tr>
        </thead>
        <tbody>
          {results.map((r, i) => (
            <tr key={i}>
              <td className="mono">{r.id}</td>
              <td>{r.ok ? <Badge kind="ok">Aplicado</Badge> : <Badge kind="crit">Error</Badge>}</td>
              <td className="small">{r.message}</td>
              <td className="actions">
                {r.ok && r.message !== RESTORED && (
                  <button
                    type="button"
                    className="btn sm"
                    disabled={disabled}
                    onClick={() => onRestore(i, r.id)}
                  >
                    Restaurar
                  </button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </Card>
  );
}
