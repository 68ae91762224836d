// Where the user undoes what the application changed: restore points on demand, every open
// change at once, the change log's integrity, the log itself and single restores.
import { useState } from 'react';
import { Badge, Card, ConfirmModal, Dot, ErrorNotice, Loading, RefreshButton } from '../components';
import { Working } from '../components/Working';
import { api } from '../lib/api';
import { dateTime } from '../lib/format';
import { useToast } from '../lib/toast';
import { useCommandData } from '../lib/useCommandData';
import type { ChangeLogEntry } from '../lib/types';

export const MANUAL_REASON = 'Manual';

export type RowKind = 'point' | 'restored' | 'active';

export function rowKind(row: ChangeLogEntry): RowKind {
  if (row.tweak_id.startsWith('restore_point')) return 'point';
  if (row.restored_at) return 'restored';
  return 'active';
}

const GUARANTEES = [
  'La interfaz no puede ejecutar comandos arbitrarios: solo identificadores de un catalogo cerrado definido en el motor.',
  'Permisos de administrador solo para operaciones concretas (HAGS, servicios, punto de restauracion), con aviso UAC en cada una.',
  'No se tocan Defender, firewall, Windows Update, servicios esenciales, archivos de instalacion del juego ni el anticheat.',
  'La configuracion grafica de Warzone (el mismo archivo que guarda su menu, en Documentos) solo se cambia si tu lo pides, con el juego cerrado y con copia de seguridad.',
  'Drivers: solo dominios oficiales por HTTPS, firma Authenticode valida y firmante del fabricante; jamas se instala sin tu confirmacion.',
  'Sin overclocking, undervolting, cambios de voltaje ni de BIOS.',
];

export function SafetyPage() {
  const toast = useToast();
  const log = useCommandData(() => api.changeLog());
  const integrity = useCommandData(() => api.verifyLog());
  const [busy, setBusy] = useState(false);
  // Where the running action was started: the restore point, restore all, or a row's id.
  const [working, setWorking] = useState<'point' | 'all' | number | null>(null);
  const [confirmAll, setConfirmAll] = useState(false);

  const rows = log.error ? [] : (log.data ?? []);
  const active = rows.filter((r) => rowKind(r) === 'active').length;

  // A restore point or one row: its toast, then the log and its integrity again.
  const simple = async (where: 'point' | number, call: () => Promise<unknown>, done: string) => {
    setBusy(true);
    setWorking(where);
    try {
      try {
        await call();
      } catch (e) {
        toast.err(e);
        return;
      }
      toast.ok(done);
      await Promise.all([log.reload(), integrity.reload()]);
    } finally {
      setWorking(null);
      setBusy(false);
    }
  };

  const restoreAll = async () => {
    setConfirmAll(false);
    setBusy(true);
    setWorking('all');
    try {
      const results = await api.restoreAll();
      const failed = results.filter((r) => !r.ok);
      if (failed.length > 0) {
        toast.err(
          failed.length +
            ' elemento(s) no se pudieron restaurar: ' +
            failed.map((r) => r.id + ': ' + r.message).join('; '),
        );
      } else {
        toast.ok(results.length + ' cambio(s) restaurado(s)');
      }
    } catch (e) {
      toast.err(e);
    }
    await log.reload();
    setWorking(null);
    setBusy(false);
  };

  return (
    <div className="stack safety">
      <div className="grid g3-fixed">
        <Card title="Punto de restauracion de Windows">
          <div className="stack">
            <div className="muted small">
              Crea un punto de restauracion del sistema (pide permisos de administrador). Windows
              permite uno cada 24 h por defecto.
            </div>
            <div className="row">
              <button
                type="button"
                className="btn primary"
                disabled={busy}
                onClick={() =>
                  simple(
                    'point',
                    () => api.restorePoint(MANUAL_REASON),
                    'Punto de restauracion creado',
                  )
                }
              >
                Crear ahora
              </button>
              {working === 'point' && <Working label="Creando punto de restauracion..." />}
            </div>
          </div>
        </Card>
        <Card title="Restauracion completa">
          <div className="stack">
            <div className="muted small">
              {'Revierte todos los cambios hechos por Vantrel que sigan activos (' +
                active +
                '), del mas reciente al mas antiguo.'}
            </div>
            <div className="row">
              <button
                type="button"
                className="btn danger"
                disabled={busy || active === 0}
                onClick={() => setConfirmAll(true)}
              >
                Restaurar todo
              </button>
              {working === 'all' && <Working label="Restaurando..." />}
            </div>
          </div>
        </Card>
        <Card title="Integridad del registro">
          {integrity.loading ? (
            <Loading />
          ) : integrity.error ? (
            <ErrorNotice error={integrity.error} />
          ) : integrity.data == null ? (
            <div className="stack">
              <div>
                <Badge kind="ok">
                  <Dot />
                  {' Cadena de hashes valida'}
                </Badge>
              </div>
              <div className="muted small">
                Cada cambio queda encadenado con SHA-256; cualquier alteracion del registro se
                detecta.
              </div>
            </div>
          ) : (
            <Badge kind="crit">{'Registro alterado a partir del cambio #' + integrity.data}</Badge>
          )}
        </Card>
      </div>

      <Card title="Registro de cambios" right={<RefreshButton onClick={log.reload} />}>
        {log.error ? (
          <ErrorNotice error={log.error} />
        ) : log.data == null ? (
          <Loading />
        ) : rows.length === 0 ? (
          <div className="small muted">Todavia no se ha aplicado ningun cambio.</div>
        ) : (
          <div className="table-wrap">
            <table className="changes">
              <thead>
                <tr>
                  <th>#</th>
                  <th>Fecha</th>
                  <th>Cambio</th>
                  <th>Respaldo</th>
                  <th>Estado</th>
                  <th></th>
                </tr>
              </thead>
              <tbody>
                {rows.map((r) => {
                  const kind = rowKind(r);
                  return (
                    <tr key={r.id}>
                      <td className="muted">{r.id}</td>
                      <td className="small">{dateTime(r.applied_at)}</td>
                      <td>
                        {r.title}
                        <div className="mono muted">{r.tweak_id}</div>
                      </td>
                      <td className="small muted mono backup">{r.backup}</td>
                      <td>
                        {kind === 'point' ? (
                          <Badge kind="info">Punto creado</Badge>
                        ) : kind === 'restored' ? (
                          <Badge>{'Restaurado ' + (r.restored_at ?? '').slice(0, 10)}</Badge>
                        ) : (
                          <Badge kind="ok">Activo</Badge>
                        )}
                      </td>
                      <td className="actions">
                        {kind === 'active' && (
                          <div className="row">
                            <button
                              type="button"
                              className="btn sm"
                              disabled={busy}
                              onClick={() =>
                                simple(r.id, () => api.restoreTweak(r.tweak_id), 'Restaurado')
                              }
                            >
                              Restaurar
                            </button>
                            {working === r.id && <Working label="Restaurando..." />}
                          </div>
                        )}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        )}
      </Card>

      <Card title="Garantias de seguridad">
        <ul className="small lines guarantees">
          {GUARANTEES.map((g) => (
            <li key={g}>{g}</li>
          ))}
        </ul>
      </Card>

      {confirmAll && (
        <ConfirmModal
          title="Restaurar todos los cambios"
          danger
          confirmText="Restaurar todo"
          onConfirm={restoreAll}
          onCancel={() => setConfirmAll(false)}
        >
          {'Se revertiran ' +
            active +
            ' cambio(s) a sus valores anteriores. Algunos pueden pedir permisos de administrador o requerir reinicio.'}
        </ConfirmModal>
      )}
    </div>
  );
}
