// The reversible Windows tweaks one at a time: registry and power-plan tweaks as cards, the
// programs that start with Windows and the optional services as tables. Whether a change can be
// restored is read from the change log.
import { useState } from 'react';
import { Badge, Card, ErrorNotice, Loading, RefreshButton, TweakCard } from '../components';
import { api } from '../lib/api';
import { DASH } from '../lib/format';
import { useToast } from '../lib/toast';
import { openIds, startupTargets } from '../lib/tuning';
import { useCommandData } from '../lib/useCommandData';
import type { ServiceItem, StartupItem } from '../lib/types';

const CARD_KINDS = new Set(['registry', 'power']);

export function WindowsPage() {
  const toast = useToast();
  const catalog = useCommandData(() => api.tweaks());
  const startup = useCommandData(() => api.startupItems());
  const services = useCommandData(() => api.services());
  const log = useCommandData(() => api.changeLog());
  const [busy, setBusy] = useState(false);

  // A failed change log offers nothing to restore.
  const open = log.error ? new Set<string>() : openIds(log.data);
  const reloadAll = () =>
    Promise.all([catalog.reload(), startup.reload(), services.reload(), log.reload()]);

  // One apply or restore at a time; the buttons come back once the lists show its outcome.
  const run = async (call: () => Promise<string>) => {
    setBusy(true);
    try {
      let text: string;
      try {
        text = await call();
      } catch (e) {
        toast.err(e);
        return;
      }
      toast.ok(String(text));
      await reloadAll();
    } finally {
      setBusy(false);
    }
  };
  const apply = (id: string) => run(() => api.applyTweak(id));
  const restore = (id: string) => run(() => api.restoreTweak(id));

  const tweaks = (catalog.data ?? []).filter((t) => CARD_KINDS.has(t.kind));
  const items = startup.error ? null : startup.data;
  const svcs = services.error ? null : services.data;

  return (
    <div className="stack windows">
      <div className="notice">
        Nunca se desactivan Windows Defender, el firewall, las actualizaciones de seguridad ni
        servicios esenciales. Cada ajuste indica que modifica, por que, el beneficio esperado y sus
        riesgos, y se puede restaurar.
      </div>

      <Card title="Ajustes de Windows para juegos" right={<RefreshButton onClick={reloadAll} />}>
        {catalog.error ? (
          <ErrorNotice error={catalog.error} />
        ) : catalog.data == null ? (
          <Loading />
        ) : (
          <div className="stack">
            {tweaks.map((t) => (
              <TweakCard
                key={t.id}
                t={t}
                onApply={() => apply(t.id)}
                onRestore={() => restore(t.id)}
                busy={busy}
                canRestore={open.has(t.id)}
              />
            ))}
          </div>
        )}
      </Card>

      <div className="grid g2-startup">
        <Card
          title={
            'Aplicaciones de inicio (' +
            (items ? items.filter((i) => i.enabled).length : DASH) +
            ' activas)'
          }
        >
          {startup.loading && startup.data == null ? (
            <Loading />
          ) : (
            items && (
              <div className="table-wrap">
                <StartupTable
                  items={items}
                  open={open}
                  busy={busy}
                  onDisable={(name) => apply('startup:' + name)}
                  onRestore={(name) => restore('startup:' + name)}
                />
              </div>
            )
          )}
          <div className="small muted mt">
            Desactivar no desinstala: equivale a la pestaña Inicio del Administrador de tareas. Los
            elementos de seguridad y de controladores estan protegidos.
          </div>
        </Card>

        <Card title="Servicios no esenciales (lista cerrada y segura)">
          {services.loading && services.data == null ? (
            <Loading />
          ) : (
            svcs && (
              <div className="table-wrap">
                <ServiceTable
                  services={svcs}
                  open={open}
                  busy={busy}
                  onManual={(name) => apply('svc:' + name)}
                  onRestore={(name) => restore('svc:' + name)}
                />
              </div>
            )
          )}
          <div className="small muted mt">
            Solo se cambia el tipo de inicio a Manual: Windows lo arranca si algo lo necesita. Nunca
            se deshabilitan ni se detienen servicios.
          </div>
        </Card>
      </div>

      <Card title="Aplicaciones en segundo plano, Game Mode y Game Bar">
        <div className="small lines">
          <div>
            Game Mode, Game DVR y avisos de la Game Bar se gestionan arriba. Las apps de la Tienda
            en segundo plano tambien.
          </div>
          <div>Programas que consumen recursos ahora mismo: seccion CPU · GPU · RAM.</div>
          <div>
            Espacio disponible y otros problemas de rendimiento: se revisan en Optimize My PC
            (diagnostico).
          </div>
        </div>
      </Card>
    </div>
  );
}

interface StartupTableProps {
  items: StartupItem[];
  open: Set<string>;
  busy: boolean;
  onDisable: (name: string) => void;
  onRestore: (name: string) => void;
}

function StartupTable({ items, open, busy, onDisable, onRestore }: StartupTableProps) {
  // "startup:" + name changes one entry of that name: only its row offers "Desactivar".
  const targets = startupTargets(items);
  return (
    <table className="startup">
      <thead>
        <tr>
          <th>Programa</th>
          <th>Ambito</th>
          <th>Estado</th>
          <th></th>
        </tr>
      </thead>
      <tbody>
        {items.map((item, i) => {
          const id = 'startup:' + item.name;
          let action = null;
          if (item.protected) {
            action = <Badge>Protegido</Badge>;
          } else if (item.enabled) {
            if (targets.has(i)) {
              action = (
                <button
                  type="button"
                  className="btn sm"
                  disabled={busy}
                  onClick={() => onDisable(item.name)}
                >
                  Desactivar
                </button>
              );
            }
          } else if (open.has(id)) {
            action = (
              <button
                type="button"
                className="btn sm"
                disabled={busy}
                onClick={() => onRestore(item.name)}
              >
                Restaurar
              </button>
            );
          }
          return (
            <tr key={item.scope + '\u0000' + item.name + '\u0000' + i}>
              <td>
                {item.name} {item.heavy_hint && <Badge kind="info">No esencial</Badge>}
                <div className="mono muted cut" title={item.command}>
                  {item.command}
                </div>
              </td>
              <td className="small">{item.scope}</td>
              <td>{item.enabled ? <Badge kind="ok">Activo</Badge> : <Badge>Desactivado</Badge>}</td>
              <td className="actions">{action}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

interface ServiceTableProps {
  services: ServiceItem[];
  open: Set<string>;
  busy: boolean;
  onManual: (name: string) => void;
  onRestore: (name: string) => void;
}

function ServiceTable({ services, open, busy, onManual, onRestore }: ServiceTableProps) {
  return (
    <table className="services">
      <thead>
        <tr>
          <th>Servicio</th>
          <th>Inicio</th>
          <th>Estado</th>
          <th></th>
        </tr>
      </thead>
      <tbody>
        {services.map((s, i) => (
          <tr key={s.name + '\u0000' + i}>
            <td>
              {s.display}
              <div className="mono muted">{s.name}</div>
            </td>
            <td>{s.start_mode}</td>
            <td className="small">{s.state}</td>
            <td className="actions">
              <div className="row">
                {s.start_mode === 'Auto' && (
                  <button
                    type="button"
                    className="btn sm"
                    disabled={busy}
                    onClick={() => onManual(s.name)}
                  >
                    A Manual (UAC)
                  </button>
                )}
                {open.has('svc:' + s.name) && (
                  <button
                    type="button"
                    className="btn sm"
                    disabled={busy}
                    onClick={() => onRestore(s.name)}
                  >
                    Restaurar
                  </button>
                )}
              </div>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
