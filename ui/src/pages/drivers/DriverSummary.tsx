// The number of drivers read and one card per status text with its count.
import { DASH } from '../../lib/format';
import { driverStatusClass, statusCounts, type DriverEntry } from '../../lib/drivers';

export function DriverSummary({ drivers }: { drivers: DriverEntry[] | null }) {
  const list = drivers ?? [];
  const counts = drivers ? statusCounts(list) : [];
  return (
    <div className="grid g4-fixed">
      <div className="card stat">
        <div className="stat-label">Drivers analizados</div>
        <div className="stat-value">{drivers ? list.length : DASH}</div>
      </div>
      {counts.map(([status, n]) => {
        const cls = driverStatusClass(status);
        return (
          <div className="card stat" key={status}>
            <div className="stat-label">{status}</div>
            <div className={cls ? 'stat-value ' + cls : 'stat-value'}>{n}</div>
          </div>
        );
      })}
    </div>
  );
}
