// The installed drivers by category, searchable, with their age and signature status.
import { useState } from 'react';
import { Badge, Card, ErrorNotice, Loading, RefreshButton } from '../../components';
import {
  driverCategories,
  driverStatusClass,
  visibleDrivers,
  type DriverEntry,
} from '../../lib/drivers';
import type { CommandData } from '../../lib/useCommandData';

export function InstalledCard({
  drivers,
  onDeviceManager,
}: {
  drivers: CommandData<DriverEntry[]>;
  onDeviceManager: () => void;
}) {
  const [tab, setTab] = useState('Todos');
  const [search, setSearch] = useState('');
  const shown = visibleDrivers(drivers.data ?? [], tab, search);
  return (
    <Card
      title="Controladores instalados"
      right={
        <span className="row">
          <input
            type="text"
            placeholder="Buscar..."
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <RefreshButton onClick={drivers.reload} />
          <button type="button" className="btn sm" onClick={onDeviceManager}>
            Administrador de dispositivos
          </button>
        </span>
      }
    >
      <div className="tabs">
        {driverCategories.map((c) => (
          <button
            key={c}
            type="button"
            className={c === tab ? 'tab active' : 'tab'}
            onClick={() => setTab(c)}
          >
            {c}
          </button>
        ))}
      </div>
      {drivers.loading && !drivers.data ? (
        <Loading text="Leyendo controladores (puede tardar unos segundos)..." />
      ) : drivers.error ? (
        <ErrorNotice error={drivers.error} />
      ) : (
        <div className="table-wrap">
          <table>
            <thead>
              <tr>
                <th>Dispositivo</th>
                <th>Fabricante</th>
                <th>Version</th>
                <th>Fecha</th>
                <th>Firma</th>
                <th>Estado</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((d, i) => (
                <tr key={i}>
                  <td>
                    <div>{d.device}</div>
                    <div className="muted small">{d.category}</div>
                  </td>
                  <td>{d.manufacturer}</td>
                  <td>
                    <div className="mono">{d.version}</div>
                    {d.vendor_version !== '' && (
                      <div className="ok">{'NVIDIA ' + d.vendor_version}</div>
                    )}
                  </td>
                  <td>
                    <div>{d.date}</div>
                    {d.age_days >= 0 && <div className="muted small">{d.age_days + ' dias'}</div>}
                  </td>
                  <td>
                    {d.signed ? (
                      <Badge kind="ok">Firmado</Badge>
                    ) : (
                      <Badge kind="crit">Sin firma</Badge>
                    )}
                    <div className="muted">{d.signer}</div>
                  </td>
                  <td>
                    <Badge kind={driverStatusClass(d.status)}>{d.status}</Badge>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </Card>
  );
}
