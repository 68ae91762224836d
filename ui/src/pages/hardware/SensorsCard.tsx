// The optional advanced sensors: their state, and switching them on or off (one consent
// prompt each).
import { useCallback, useEffect, useRef, useState } from 'react';
import { Badge, Card, ConfirmModal, Dot } from '../../components';
import { Working } from '../../components/Working';
import { api } from '../../lib/api';
import { useToast } from '../../lib/toast';
import type { SensorsStatus } from '../../lib/types';

export const SENSORS_POLL_MS = 4000;
// The PawnIO project's web domain, a setting of the build; it names where the driver comes from.
export const PAWNIO_DOMAIN = 'pawnio.eu';

type Confirm = null | 'on' | 'off';

export function SensorsCard() {
  const toast = useToast();
  const [status, setStatus] = useState<SensorsStatus | null>(null);
  const [busy, setBusy] = useState(false);
  // Which way the companion is being switched while that runs.
  const [switching, setSwitching] = useState<'on' | 'off' | null>(null);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const alive = useRef(true);

  const refresh = useCallback(() => {
    api.sensorsStatus().then(
      (s) => {
        if (alive.current && s) setStatus(s);
      },
      () => {},
    );
  }, []);

  useEffect(() => {
    alive.current = true;
    refresh();
    const timer = setInterval(refresh, SENSORS_POLL_MS);
    return () => {
      alive.current = false;
      clearInterval(timer);
    };
  }, [refresh]);

  const run = (on: boolean) => {
    setConfirm(null);
    setBusy(true);
    setSwitching(on ? 'on' : 'off');
    (on ? api.sensorsEnable() : api.sensorsDisable())
      .then(
        (text) => toast.ok(String(text)),
        (e) => toast.err(e),
      )
      .finally(() => {
        if (!alive.current) return;
        setBusy(false);
        setSwitching(null);
        refresh();
      });
  };

  // Retrying installs the driver when it is missing: that asks first, like switching on.
  const retry = () => {
    if (status && !status.pawnio_installed) setConfirm('on');
    else run(true);
  };

  const badge = status?.receiving_data ? (
    <Badge kind="ok">
      <Dot />
      {' Activos \u00b7 ' + status.sensor_count + ' sensores'}
    </Badge>
  ) : status?.enabled ? (
    <Badge kind="warn">Activados, esperando datos</Badge>
  ) : (
    <Badge>Desactivados</Badge>
  );

  return (
    <Card title="Sensores avanzados (opcional)" right={badge}>
      <div className="small stack">
        <div>
          Temperatura y consumo del CPU, temperatura del SSD y de GPUs AMD/Intel sin instalar
          programas externos. Windows no expone estos sensores sin un driver.
        </div>
        <div className="muted">
          {'Usa el driver PawnIO (firmado, codigo abierto) ' +
            (status?.pawnio_installed
              ? '\u2014 ya instalado en este equipo'
              : '\u2014 se descarga de su web oficial y se verifica su firma') +
            '. Solo lectura: no se cambian voltajes ni ventiladores.'}
        </div>
        <div className="row">
          {status?.enabled ? (
            <button
              type="button"
              className="btn danger"
              disabled={busy}
              onClick={() => setConfirm('off')}
            >
              Desactivar
            </button>
          ) : (
            <button
              type="button"
              className="btn primary"
              disabled={busy || !status || !status.helper_bundled}
              onClick={() => setConfirm('on')}
            >
              Activar sensores avanzados
            </button>
          )}
          {status?.enabled && !status.receiving_data && (
            <button type="button" className="btn sm" disabled={busy} onClick={retry}>
              Reintentar
            </button>
          )}
          {switching && (
            <Working
              label={switching === 'on' ? 'Activando sensores...' : 'Desactivando sensores...'}
            />
          )}
        </div>
      </div>
      {confirm === 'on' && (
        <ConfirmModal
          title="Activar sensores avanzados"
          confirmText="Activar (UAC)"
          onConfirm={() => run(true)}
          onCancel={() => setConfirm(null)}
        >
          Con una sola confirmacion de administrador se hara lo siguiente:
          <ul>
            {!status?.pawnio_installed && (
              <li>
                Instalar el driver <b>PawnIO</b>
                {' (de ' + PAWNIO_DOMAIN + ', firma verificada).'}
              </li>
            )}
            <li>
              Copiar el lector de sensores de Vantrel a{' '}
              <span className="mono">C:\Program Files\Vantrel\Sensors</span>.
            </li>
            <li>
              Crear la tarea programada <span className="mono">VantrelSensors</span>, que se inicia
              con la app y se cierra sola al salir.
            </li>
          </ul>
          Puedes desactivarlo en cualquier momento desde aqui.
        </ConfirmModal>
      )}
      {confirm === 'off' && (
        <ConfirmModal
          title="Desactivar sensores avanzados"
          danger
          confirmText="Desactivar (UAC)"
          onConfirm={() => run(false)}
          onCancel={() => setConfirm(null)}
        >
          Se eliminan la tarea programada y el lector de sensores. PawnIO queda instalado (otros
          programas pueden usarlo); puedes quitarlo desde Configuracion &gt; Aplicaciones.
        </ConfirmModal>
      )}
    </Card>
  );
}
