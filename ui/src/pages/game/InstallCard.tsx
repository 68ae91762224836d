// Where the game is installed, its executables, and whether it runs now.
import { Badge, Card, Dot, ErrorNotice, Loading } from '../../components';
import type { CommandData } from '../../lib/useCommandData';
import type { GameInstall } from './optimizer';

export function InstallCard({
  install,
  running,
}: {
  install: CommandData<GameInstall>;
  running: boolean;
}) {
  const d = install.data;
  return (
    <Card
      title="Instalacion"
      right={
        <button type="button" className="btn sm" onClick={() => void install.reload()}>
          Buscar de nuevo
        </button>
      }
    >
      {install.loading ? (
        <Loading text="Buscando Warzone (Battle.net, Steam, rutas habituales)..." />
      ) : install.error ? (
        <ErrorNotice error={install.error} />
      ) : d ? (
        <div className="stack">
          {d.installed ? (
            <Badge kind="ok">
              <Dot /> Instalado
            </Badge>
          ) : (
            <Badge kind="warn">No encontrado</Badge>
          )}
          {d.install_dir && (
            <div>
              <span className="muted">Carpeta:</span> <span className="mono">{d.install_dir}</span>
            </div>
          )}
          {d.executables.map((e) => (
            <div key={e.path}>
              {e.channel === 'retail' ? (
                <Badge kind="ok">Warzone / retail</Badge>
              ) : (
                <Badge kind="info">Beta</Badge>
              )}{' '}
              <span className="mono" style={{ wordBreak: 'break-all' }}>
                {e.path}
              </span>
            </div>
          ))}
          <div className="muted">{'Origen: ' + d.source}</div>
          {running ? (
            <Badge kind="ok">{'En ejecucion' + (d.running_exe ? ': ' + d.running_exe : '')}</Badge>
          ) : (
            <Badge>No esta en ejecucion</Badge>
          )}
        </div>
      ) : null}
    </Card>
  );
}
