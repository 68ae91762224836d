// The driver center: the installed drivers with their age-and-signature status, the official
// driver pages, a verified download from a pasted link with its installer start, and the
// history of both. Every text from the machine is shown as text.
import { useState } from 'react';
import { ConfirmModal } from '../components';
import { api } from '../lib/api';
import { errorText } from '../lib/bridge';
import type { DownloadResult } from '../lib/drivers';
import { useToast } from '../lib/toast';
import { useCommandData } from '../lib/useCommandData';
import { DownloadCard } from './drivers/DownloadCard';
import { DriverSummary } from './drivers/DriverSummary';
import { HistoryCard } from './drivers/HistoryCard';
import { InstalledCard } from './drivers/InstalledCard';
import { SourcesCard } from './drivers/SourcesCard';

export { LINK_PLACEHOLDER, OFFICIAL_DOMAINS } from './drivers/DownloadCard';
export const RESTORE_REASON = 'Instalacion de driver';

export function DriversPage() {
  const toast = useToast();
  const drivers = useCommandData(() => api.drivers());
  const sources = useCommandData(() => api.driverSources());
  const history = useCommandData(() => api.driverHistory());
  const [link, setLink] = useState('');
  const [downloading, setDownloading] = useState(false);
  // The shown result and the address it came from: a start is logged with that address, not
  // with whatever the field holds by then.
  const [result, setResult] = useState<{ res: DownloadResult; url: string } | null>(null);
  const [confirming, setConfirming] = useState(false);
  // What the installation is doing now: the restore point, then the installer's start.
  const [installing, setInstalling] = useState<string | null>(null);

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
    setInstalling('Creando punto de restauracion...');
    try {
      await api.restorePoint(RESTORE_REASON);
      toast.ok('Punto de restauracion creado');
    } catch (e) {
      toast.err('Punto de restauracion no creado: ' + errorText(e));
    }
    setInstalling('Iniciando el instalador...');
    try {
      await api.driverLaunch(result.res.path, result.url);
      toast.ok('Instalador iniciado. Sigue los pasos del fabricante.');
      void history.reload();
    } catch (e) {
      toast.err(e);
    } finally {
      setInstalling(null);
    }
  };

  const open = (action: () => Promise<unknown>) => {
    action().catch((e) => toast.err(e));
  };

  return (
    <>
      <DriverSummary drivers={drivers.data} />

      <div className="notice mt">
        El estado se calcula por antiguedad y firma del driver instalado. Para saber si hay una
        version mas nueva, compara con la pagina oficial del fabricante (enlaces abajo). En GPUs
        NVIDIA se muestra el numero publico (p.ej. 560.94) para compararlo directamente.
      </div>

      <InstalledCard
        drivers={drivers}
        onDeviceManager={() => open(() => api.openDeviceManager())}
      />

      <div className="grid g2-fixed">
        <SourcesCard sources={sources.data} onOpen={(url) => open(() => api.openUrl(url))} />
        <DownloadCard
          link={link}
          onLink={setLink}
          downloading={downloading}
          installing={installing}
          onDownload={() => void download()}
          result={result?.res ?? null}
          onInstall={() => setConfirming(true)}
        />
      </div>

      <HistoryCard history={history.data} />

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
