import { Badge, Dot } from '../components';
import { inShell } from '../lib/bridge';
import type { Snapshot, UpdateStatus } from '../lib/types';
import type { NavItem } from './navItems';
import { PlayButton } from './PlayButton';

export function healthKind(score: number): 'ok' | 'warn' | 'crit' {
  if (score >= 70) return 'ok';
  if (score >= 45) return 'warn';
  return 'crit';
}

// What the status says while the engine, once connected, sends nothing.
export const ENGINE_SILENT_TEXT = 'El motor no responde';

export interface TopBarProps {
  item: NavItem;
  latest: Snapshot | null;
  connected: boolean;
  silent?: boolean;
  admin: boolean | null;
  update: UpdateStatus | null;
  onOpenUpdate: () => void;
}

export function TopBar({
  item,
  latest,
  connected,
  silent,
  admin,
  update,
  onOpenUpdate,
}: TopBarProps) {
  const shell = inShell();
  const running = latest?.game_running === true;
  return (
    <header className="topbar">
      <div>
        <h1>{item.title}</h1>
        <div className="topbar-sub">{item.sub}</div>
      </div>
      <div className="top-right">
        {shell && <PlayButton running={running} />}
        {update && (
          <button type="button" className="badge ok" onClick={onOpenUpdate}>
            <Dot />
            {' Actualizacion ' + update.version + ' disponible'}
          </button>
        )}
        {running && (
          <Badge kind="ok">
            <Dot /> Warzone en ejecucion
          </Badge>
        )}
        {latest && (
          <Badge kind={healthKind(latest.health.score)}>
            <Dot />
            {' Estado: ' + latest.health.label + ' (' + latest.health.score + ')'}
          </Badge>
        )}
        {admin === true && <Badge kind="warn">Ejecutando como administrador</Badge>}
        {admin === false && (
          <Badge kind="info">Usuario estandar · UAC solo cuando haga falta</Badge>
        )}
        {connected && silent && <Badge kind="crit">{ENGINE_SILENT_TEXT}</Badge>}
        {!connected && (
          <Badge kind="crit">
            {shell ? 'Conectando con el motor...' : 'Vista previa sin backend'}
          </Badge>
        )}
      </div>
    </header>
  );
}
