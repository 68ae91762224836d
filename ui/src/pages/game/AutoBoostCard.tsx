// The automatic mode: the chosen profile applied whenever the game starts.
import { Card } from '../../components';
import type { AutoState } from './optimizer';

export function AutoBoostCard({
  auto,
  selected,
  onChange,
}: {
  auto: AutoState | null;
  selected: string;
  onChange: (enabled: boolean) => void;
}) {
  const upper = selected.toUpperCase();
  return (
    <Card title="Auto-boost">
      <p className="muted">
        Aplica el perfil seleccionado cuando se detecta Warzone y revierte el plan de energia al
        cerrarlo.
      </p>
      <label>
        <input
          type="checkbox"
          checked={auto?.enabled ?? false}
          onChange={(e) => onChange(e.target.checked)}
        />{' '}
        Activar para el perfil <b>{upper}</b>
      </label>
      {auto?.enabled && auto.profile !== selected && (
        <div className="warn">
          {'Auto-boost usa ' + auto.profile.toUpperCase() + '; vuelve a activarlo para cambiarlo.'}
        </div>
      )}
    </Card>
  );
}
