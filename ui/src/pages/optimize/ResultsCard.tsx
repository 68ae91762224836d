// What the last apply did, one row per tweak, each applied one with its own restore.
import { Badge, Card } from '../../components';
import { Working } from '../../components/Working';
import type { ApplyResult } from '../../lib/types';

export const RESTORED = 'Restaurado';

export interface ResultsCardProps {
  results: ApplyResult[];
  disabled: boolean;
  restoring: number | null;
  onRestore: (index: number, id: string) => void;
}

export function ResultsCard({ results, disabled, restoring, onRestore }: ResultsCardProps) {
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
              <td>
                {!r.ok ? (
                  <Badge kind="crit">Error</Badge>
                ) : r.message === RESTORED ? (
                  <Badge>{RESTORED}</Badge>
                ) : (
                  <Badge kind="ok">Aplicado</Badge>
                )}
              </td>
              <td className="small">{r.message}</td>
              <td className="actions">
                {r.ok && r.message !== RESTORED && (
                  <div className="row">
                    <button
                      type="button"
                      className="btn sm"
                      disabled={disabled}
                      onClick={() => onRestore(i, r.id)}
                    >
                      Restaurar
                    </button>
                    {restoring === i && <Working label="Restaurando..." />}
                  </div>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </Card>
  );
}
