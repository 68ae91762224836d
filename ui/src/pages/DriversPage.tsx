// The driver center: the installed drivers with their age-and-signature status, the official
// driver pages, a verified download from a pasted link with its installer start, and the
// history of both. Every text from the machine is shown as text.
import { useState } from 'react';
import { Badge, Card, ConfirmModal, ErrorNotice, Loading, RefreshButton } from '../components';
import { api } from '../lib/api';
import { errorText } from '../lib/bridge';
import {
  canDownload,
  driverCategories,
  driverStatusClass,
  statusCounts,
  visibleDrivers,
  type DownloadResult,
} from '../lib/drivers';
import { DASH } from '../lib/format';
import { useToast } from '../lib/toast';
import { useCommandData } from '../lib/useCommandData';

export const OFFICIAL_DOMAINS = ['nvidia.com', 'amd.com', 'intel.com', 'microsoft.com'];
export const LINK_PLACEHOLDER = 'https://us.download.nvidia.com/Windows/...';
export const RESTORE_REASON = 'Instalacion de driver';

export function DriversPage() {
  const toast = useToast();
  const drivers = useCommandData(() => api.drivers());
  const sources = useCommandData(() => api.driverSources());
  const history = useCommandData(() => api.driverHistory());
  const [tab, setTab] = useState('Todos');
  const [search, setSearch] = useState('');
  const [link, setLink] = useState('');
  const [downloading, setDownloading] = useState(false);
  // The shown result and the address it came from: a start is logged with that address, not
  // with whatever the field holds by then.
  const [result, setResult] = useState<{ res: DownloadResult; url: string } | null>(null);
  const [confirming, setConfirming] = useState(false);

  const list = drivers.data ?? [];
  const shown = visibleDrivers(list, tab, search);
  const counts = drivers.data ? statusCounts(list) : [];

  const download = async () => {
    const url = link.trim();
    setDownloading(true);
    setResult(null);
    try {
      const res = await api.driverDownload(url);
      setResult({ res, url });
      if (res.trusted) toast.ok('Instalador descargado y verificado');
      else toast.err(res.message);
      void history.reload();
    } catch (e) {
      toast.err(e);
    } finally {
      setDownloading(false);
    }
  };

  const install = async () => {
    if (!result) return;
    setConfirming(false);
    try {
      await api.restorePoint(RESTORE_REASON);
      toast.ok('Punto de restauracion creado');
    } catch (e) {
      toast.err('Punto de restauracion no creado: ' + errorText(e));
    }
    try {
      await api.driverLaunch(result.res.path, result.url);
      toast.ok('Instalador iniciado. Sigue los pasos del fabricante.');
      void history.reload();
    } catch (e) {
      toast.err(e);
    }
  };

  const open = (action: () => Promise<unknown>) => {
    action().catch((e) => toast.err(e));
  };

  return (
    <>
      <div className="grid g4-fixed">
        <div className="card stat">
          <div className="stat-label">Drivers analizados</div>
          <div className="stat-value">{drivers.data ? list.length : DASH}</div>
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

      <div className="notice mt">
        El estado se calcula por antiguedad y firma del driver instalado. Para saber si hay una
        version mas nueva, compara con la pagina oficial del fabricante (enlaces abajo). En GPUs
        NVIDIA se muestra el numero publico (p.ej. 560.94) para compararlo directamente.
      </div>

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
            <button
              type="button"
              className="btn sm"
              onClick={() => open(() => api.openDeviceManager())}
            >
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

      <div className="grid g2-fixed">
        <Card title="Fuentes oficiales">
          <div className="stack">
            {(sources.data ?? []).map((s, i) => (
              <div className="row spread" key={i}>
                <div>
                  <b>{s.name}</b>
                  <div className="muted small">{s.note}</div>
                </div>
                <button
                  type="button"
                  className="btn sm"
                  onClick={() => open(() => api.openUrl(s.url))}
                >
                  Abrir
                </button>
              </div>
            ))}
          </div>
        </Card>

        <Card title="Descarga e instalacion asistida">
          <div className="small stack">
            <div className="muted">
              {'Pega el enlace directo del instalador que obtuviste en la pagina oficial. Solo se ' +
                'aceptan HTTPS de dominios de fabricantes (' +
                OFFICIAL_DOMAINS.join(', ') +
                ', OEMs). Tras la descarga se verifican la firma Authenticode, el firmante y el ' +
                'SHA-256; si algo no cuadra, el archivo se elimina.'}
            </div>
            <div className="row">
              <input
                // Text, not "url": a url field drops the blanks around what is typed, and a link
                // with a leading blank must keep the button disabled.
                type="text"
                inputMode="url"
                aria-label="Enlace del instalador"
                placeholder={LINK_PLACEHOLDER}
                value={link}
                style={{ flex: 1, minWidth: 240 }}
                onChange={(e) => setLink(e.target.value)}
              />
              <button
                type="button"
                className="btn primary"
                disabled={downloading || !canDownload(link)}
                onClick={() => void download()}
              >
                {downloading ? 'Descargando...' : 'Descargar y verificar'}
              </button>
            </div>
            {result && (
              <div className="card inner download-result">
                <div className="row spread">
                  <b>{result.res.trusted ? 'Verificacion correcta' : 'Verificacion fallida'}</b>
                  {result.res.trusted ? (
                    <Badge kind="ok">Confiable</Badge>
                  ) : (
                    <Badge kind="crit">Bloqueado</Badge>
                  )}
                </div>
                <div className="kv">
                  <b>Firma</b>
                  <span>{result.res.status}</span>
                  <b>Firmante</b>
                  <span className="mono">{result.res.signer_subject || DASH}</span>
                  <b>Emisor</b>
                  <span className="mono">{result.res.issuer || DASH}</span>
                  <b>SHA-256</b>
                  <span className="mono" style={{ wordBreak: 'break-all' }}>
                    {result.res.sha256}
                  </span>
                  <b>Resultado</b>
                  <span>{result.res.message}</span>
                </div>
                {result.res.trusted && (
                  <button
                    type="button"
                    className="btn primary mt"
                    onClick={() => setConfirming(true)}
                  >
                    Instalar...
                  </button>
                )}
              </div>
            )}
            <div className="notice">
              {'Volver a una version anterior: usa el punto de restauracion creado antes de ' +
                'instalar, o "Revertir al controlador anterior" en el Administrador de ' +
                'dispositivos (cuando el fabricante lo permite).'}
            </div>
          </div>
        </Card>
      </div>

      <Card title="Historial de actualizaciones">
        {history.data && history.data.length > 0 ? (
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
                {history.data.map((h) => (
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

      {confirming && result && (
        <ConfirmModal
          title="Instalar controlador"
          confirmText="Crear punto de restauracion e instalar"
          onConfirm={() => void install()}
          onCancel={() => setConfirming(false)}
        >
          Se intentara crear un punto de restauracion de Windows y despues se abrira el instalador
          del fabricante (<span className="mono">{result.res.signer_subject}</span>). La instalacion
          la controlas tu en el asistente del fabricante; puede pedir reiniciar.
        </ConfirmModal>
      )}
    </>
  );
}
