// The download of an installer from a pasted link and the engine's verification of the file.
import { Badge, Card } from '../../components';
import { Working } from '../../components/Working';
import { canDownload, type DownloadResult } from '../../lib/drivers';
import { DASH } from '../../lib/format';

export const OFFICIAL_DOMAINS = ['nvidia.com', 'amd.com', 'intel.com', 'microsoft.com'];
export const LINK_PLACEHOLDER = 'https://us.download.nvidia.com/Windows/...';

export interface DownloadCardProps {
  link: string;
  onLink: (text: string) => void;
  downloading: boolean;
  installing: string | null;
  onDownload: () => void;
  result: DownloadResult | null;
  onInstall: () => void;
}

export function DownloadCard({
  link,
  onLink,
  downloading,
  installing,
  onDownload,
  result,
  onInstall,
}: DownloadCardProps) {
  return (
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
            onChange={(e) => onLink(e.target.value)}
          />
          <button
            type="button"
            className="btn primary"
            disabled={downloading || installing !== null || !canDownload(link)}
            onClick={onDownload}
          >
            {downloading ? 'Descargando...' : 'Descargar y verificar'}
          </button>
        </div>
        {downloading && <Working label="Descargando y verificando el instalador..." />}
        {result && (
          <div className="card inner download-result">
            <div className="row spread">
              <b>{result.trusted ? 'Verificacion correcta' : 'Verificacion fallida'}</b>
              {result.trusted ? (
                <Badge kind="ok">Confiable</Badge>
              ) : (
                <Badge kind="crit">Bloqueado</Badge>
              )}
            </div>
            <div className="kv">
              <b>Firma</b>
              <span>{result.status}</span>
              <b>Firmante</b>
              <span className="mono">{result.signer_subject || DASH}</span>
              <b>Emisor</b>
              <span className="mono">{result.issuer || DASH}</span>
              <b>SHA-256</b>
              <span className="mono" style={{ wordBreak: 'break-all' }}>
                {result.sha256}
              </span>
              <b>Resultado</b>
              <span>{result.message}</span>
            </div>
            {result.trusted && (
              <div className="row mt">
                <button
                  type="button"
                  className="btn primary"
                  disabled={installing !== null}
                  onClick={onInstall}
                >
                  Instalar...
                </button>
                {installing && <Working label={installing} />}
              </div>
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
  );
}
