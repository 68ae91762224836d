// The tweaks not yet applied, each with its tick box, and the buttons that analyse again and
// open the apply dialog.
import { Card, TweakCard } from '../../components';
import { Working } from '../../components/Working';
import type { Tweak } from '../../lib/types';

export interface RecommendationsCardProps {
  available: Tweak[];
  chosen: Set<string>;
  selectedCount: number;
  wantPoint: boolean;
  onWantPoint: (on: boolean) => void;
  busy: boolean;
  working: string | null;
  canApply: boolean;
  onAnalyse: () => void;
  onApply: () => void;
  onToggle: (id: string) => void;
}

export function RecommendationsCard({
  available,
  chosen,
  selectedCount,
  wantPoint,
  onWantPoint,
  busy,
  working,
  canApply,
  onAnalyse,
  onApply,
  onToggle,
}: RecommendationsCardProps) {
  return (
    <Card
      title={
        'Recomendaciones (' +
        available.length +
        ' disponibles \u00b7 ' +
        selectedCount +
        ' seleccionadas)'
      }
      right={
        <span className="row">
          {working && <Working label={working} />}
          <label className="small">
            <input
              type="checkbox"
              checked={wantPoint}
              onChange={(e) => onWantPoint(e.target.checked)}
            />
            {' Crear punto de restauracion'}
          </label>
          <button type="button" className="btn sm" disabled={busy} onClick={onAnalyse}>
            Reanalizar
          </button>
          <button type="button" className="btn primary" disabled={!canApply} onClick={onApply}>
            {'Aplicar seleccionadas (' + selectedCount + ')'}
          </button>
        </span>
      }
    >
      {available.length === 0 ? (
        <div className="muted">Todas las optimizaciones del catalogo ya estan aplicadas.</div>
      ) : (
        <div className="stack">
          {available.map((t) => (
            <TweakCard
              key={t.id}
              t={t}
              selected={chosen.has(t.id)}
              onToggle={() => onToggle(t.id)}
            />
          ))}
        </div>
      )}
    </Card>
  );
}
