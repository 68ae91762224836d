// The settings file the tab edits: where it is, whether the game runs, whether the game kept the
// last change, and the reread, restore and apply buttons.
import { Badge, Card } from '../../components';
import { Working } from '../../components/Working';
import type { GameConfigView } from './settings';

export interface ConfigFileCardProps {
  view: GameConfigView;
  running: boolean;
  pending: number;
  busy: boolean;
  working: string | null;
  onReload: () => void;
  onRestore: () => void;
  onApply: () => void;
}

export function ConfigFileCard({
  view: v,
  running,
  pending,
  busy,
  working,
  onReload,
  onRestore,
  onApply,
}: ConfigFileCardProps) {
  const check = v.check;
  return (
    <Card
      title="Configuracion directa del juego"
      right={
        <span className="row">
          {working && <Working label={working} />}
          <button type="button" className="btn sm" onClick={onReload}>
            Releer
          </button>
          <button type="button" className="btn sm" disabled={busy} onClick={onRestore}>
            Restaurar original
          </button>
          <button
            type="button"
            className="btn primary"
            disabled={busy || running || pending === 0}
            onClick={onApply}
          >
            {'Aplicar ' + pending + ' cambio(s)'}
          </button>
        </span>
      }
    >
      <div className="small stack">
        <div>
          <Badge kind="info">{v.game_tag}</Badge>{' '}
          <span className="mono" style={{ wordBreak: 'break-all' }}>
            {v.path}
          </span>{' '}
          <span className="muted">{'Modificado: ' + v.modified}</span>
        </div>
        {running && (
          <div className="warn">
            <b>Cierra Warzone</b> para aplicar: con el juego abierto los cambios se perderian al
            salir.
          </div>
        )}
        {check &&
          (check.reverted.length === 0 ? (
            <div className="ok">
              {'Ultimo cambio (' +
                check.applied_at +
                '): el juego mantuvo los ' +
                check.total +
                ' ajustes.'}
            </div>
          ) : (
            <div className="warn">
              {'Ultimo cambio (' +
                check.applied_at +
                '): el juego mantuvo ' +
                check.kept +
                ' de ' +
                check.total +
                '. Revirtio: ' +
                check.reverted.map(([u, e, c]) => u + ' (' + e + ' \u2192 ' + c + ')').join(', ') +
                '.'}
            </div>
          ))}
        <div className="muted">
          Es el mismo archivo que guarda el menu de graficos del juego. Vantrel no toca archivos de
          instalacion ni el anticheat. Antes de escribir se hace una copia de seguridad y puedes
          volver al original con un clic (tambien desde Seguridad).
        </div>
      </div>
    </Card>
  );
}
