// One catalogue tweak: what it changes, why, the benefit and the risks; optionally a tick box
// (Optimize My PC) or the buttons that apply and restore it (Windows page).
import type { Tweak } from '../lib/types';
import { Badge } from './Badge';

export interface TweakCardProps {
  t: Tweak;
  selected?: boolean;
  onToggle?: () => void;
  onApply?: () => void;
  onRestore?: () => void;
  busy?: boolean;
  canRestore?: boolean;
}

export const NOTHING_TO_RESTORE = 'No hay un cambio de Vantrel que restaurar';

export function TweakCard({
  t,
  selected = false,
  onToggle,
  onApply,
  onRestore,
  busy = false,
  canRestore = false,
}: TweakCardProps) {
  return (
    <div className={selected ? 'tweak selected' : 'tweak'}>
      <div className="tweak-head">
        {onToggle && (
          <input type="checkbox" checked={selected} onChange={onToggle} aria-label={t.title} />
        )}
        <div className="tweak-body">
          <div className="row spread">
            <span className="tweak-title">{t.title}</span>
            <span className="row tweak-badges">
              <Badge>{t.category}</Badge>
              {t.applied && <Badge kind="ok">Aplicado</Badge>}
              {t.recommended && !t.applied && <Badge kind="info">Recomendado</Badge>}
              {t.admin && <Badge kind="warn">Admin (UAC)</Badge>}
              {t.reboot && <Badge kind="warn">Reinicio</Badge>}
            </span>
          </div>
          <div className="kv">
            <b>Que modifica</b>
            <span className="mono">{t.what}</span>
            <b>Por que</b>
            <span>{t.why}</span>
            <b>Beneficio</b>
            <span>{t.benefit}</span>
            <b>Riesgos</b>
            <span>{t.risk}</span>
          </div>
          {(onApply || onRestore) && (
            <div className="row">
              {onApply && (
                <button
                  type="button"
                  className="btn sm primary"
                  disabled={busy || t.applied}
                  onClick={onApply}
                >
                  Aplicar
                </button>
              )}
              {onRestore && (
                <button
                  type="button"
                  className="btn sm"
                  disabled={busy || !canRestore}
                  title={canRestore ? undefined : NOTHING_TO_RESTORE}
                  onClick={onRestore}
                >
                  Restaurar
                </button>
              )}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
