// The live frame-rate card: the capture's status once a second, start and stop, and the one
// step that lets captures start without consent prompts.
import { useEffect, useState } from 'react';
import { Badge, Card, ConfirmModal, Dot } from '../../components';
import { Working } from '../../components/Working';
import { api } from '../../lib/api';
import { fmt } from '../../lib/format';
import { useToast } from '../../lib/toast';
import type { FpsStatus } from '../../lib/types';
import { LiveDiagnosisStrip } from '../bench/LiveDiagnosisStrip';

export function FpsLiveCard() {
  const toast = useToast();
  const [status, setStatus] = useState<FpsStatus | null>(null);
  const [typed, setTyped] = useState('');
  // The label of the action that runs, shown beside the buttons; none while idle.
  const [busy, setBusy] = useState<string | null>(null);
  const [direct, setDirect] = useState(false);

  useEffect(() => {
    let alive = true;
    const poll = () => {
      api.fpsStatus().then(
        (s) => alive && setStatus(s as FpsStatus),
        () => {},
      );
    };
    poll();
    const timer = setInterval(poll, 1000);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);

  const act = async (label: string, run: () => Promise<unknown>, fixed?: string) => {
    setBusy(label);
    try {
      const answer = await run();
      toast.ok(fixed ?? (typeof answer === 'string' ? answer : 'Listo'));
    } catch (e) {
      toast.err(e);
    } finally {
      setBusy(null);
    }
  };

  const live = status?.live;
  const game = status?.game ?? null;
  return (
    <Card
      title="FPS en vivo (PresentMon)"
      right={
        live?.active ? (
          <Badge kind="ok">
            <Dot /> Midiendo {live.target}
          </Badge>
        ) : (
          <Badge>Detenido</Badge>
        )
      }
    >
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(4, 1fr)', gap: 10 }}>
        <Figure label="FPS" value={fmt(live?.fps, 0)} accent />
        <Figure label="1% low (30 s)" value={fmt(live?.low1_fps, 0)} />
        <Figure label="Frametime" value={fmt(live?.frametime_ms, 2)} unit="ms" />
        <Figure label="Latencia" value={fmt(live?.latency_ms, 1)} unit="ms" />
      </div>
      {live?.active && <LiveDiagnosisStrip d={live.diag} />}
      <div className="row">
        {live?.active ? (
          <button
            type="button"
            className="btn"
            disabled={busy !== null}
            onClick={() => act('Deteniendo...', () => api.fpsStop())}
          >
            Detener
          </button>
        ) : (
          <>
            {!game && (
              <input
                style={{ width: 170 }}
                placeholder="proceso (p.ej. cod.exe)"
                value={typed}
                onChange={(e) => setTyped(e.target.value)}
              />
            )}
            <button
              type="button"
              className="btn primary"
              disabled={
                busy !== null || status?.presentmon_found !== true || (!game && typed === '')
              }
              onClick={() =>
                act(
                  'Iniciando la medicion...',
                  () => api.fpsStart(typed === '' ? null : typed),
                  'Midiendo FPS',
                )
              }
            >
              {game ? 'Medir ' + game : 'Medir'}
            </button>
          </>
        )}
        {status && !status.direct_available && (
          <button
            type="button"
            className="btn sm"
            disabled={busy !== null}
            onClick={() => setDirect(true)}
          >
            Medir sin avisos UAC...
          </button>
        )}
        {busy && <Working label={busy} />}
      </div>
      <div className="small muted">
        {status?.presentmon_found ? (
          status.direct_available ? (
            'Modo directo: se puede medir sin confirmaciones UAC. Con Auto-boost la medicion empieza sola al abrir el juego.'
          ) : (
            'Windows pedira permiso (UAC) al empezar y al detener cada medicion. Para evitarlo, usa "Medir sin avisos UAC" una vez.'
          )
        ) : (
          <span className="crit">PresentMon no se encontro en la instalacion.</span>
        )}{' '}
        Si hay una captura de Benchmark en curso, los frames se guardan en ella automaticamente.
        {live?.error && <div className="crit">{live.error}</div>}
      </div>
      {direct && (
        <ConfirmModal
          title="Medir FPS sin avisos UAC"
          confirmText="Agregar (UAC)"
          onCancel={() => setDirect(false)}
          onConfirm={() => {
            setDirect(false);
            void act('Agregando tu usuario al grupo...', () => api.fpsEnableDirect());
          }}
        >
          Se agregara tu usuario al grupo de Windows{' '}
          <b>&quot;Usuarios del registro de rendimiento&quot;</b> (Performance Log Users), que
          permite leer los eventos de rendimiento que usa PresentMon. Requiere permiso de
          administrador una vez y <b>cerrar sesion</b> para que tenga efecto. Puedes revertirlo en
          Administracion de equipos &gt; Usuarios y grupos locales.
        </ConfirmModal>
      )}
    </Card>
  );
}

function Figure({
  label,
  value,
  unit,
  accent,
}: {
  label: string;
  value: string;
  unit?: string;
  accent?: boolean;
}) {
  return (
    <div>
      <div className="small muted" style={{ textTransform: 'uppercase' }}>
        {label}
      </div>
      <div style={{ fontSize: 26, fontWeight: 700, color: accent ? 'var(--neon)' : undefined }}>
        {value}
        {unit && <span className="small"> {unit}</span>}
      </div>
    </div>
  );
}
