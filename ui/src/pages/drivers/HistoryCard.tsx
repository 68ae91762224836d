// The history of downloads and installer starts, newest first.
import { Card } from '../../components';
import type { DriverHistoryRow } from '../../lib/drivers';

export function HistoryCard({ history }: { history: DriverHistoryRow[] | null }) {
  return (
    <Card title="Historial de actualizaciones">
      {history && history.length > 0 ? (
        <div className="table-wrap">
          <table>
            <thead>
              <tr>
                <th>Fecha</th>
                <th>Origen</th>
                <th>Accion</th>
                <th>Detalle</th>
              </tr>
            </thead>
            <tbody>
              {history.map((h) => (
                <tr key={h.id}>
                  <td className="small">{h.at}</td>
                  <td className="small mono" style={{ wordBreak: 'break-all' }}>
                    {h.device}
                  </td>
                  <td>{h.action}</td>
                  <td className="small muted" style={{ wordBreak: 'break-all' }}>
                    {h.detail}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : (
        <div className="small muted">Sin registros todavia.</div>
      )}
    </Card>
  );
}
