// The game page's optimiser tab: the installation, the automatic mode, the live video memory,
// the live frame-rate card, the profiles with apply and restore, graphics advice and the
// bottleneck report.
import { useEffect, useRef, useState } from 'react';
import {
  Badge,
  Card,
  ConfirmModal,
  CpuAdviceCard,
  Dot,
  ErrorNotice,
  Loading,
} from '../../components';
import { api } from '../../lib/api';
import { fmt } from '../../lib/format';
import { useSnapshot } from '../../lib/snapshot';
import { useToast } from '../../lib/toast';
import type { ProcessGroup } from '../../lib/types';
import { useCommandData } from '../../lib/useCommandData';
import { FpsLiveCard } from './FpsLiveCard';

export interface GameInstall {
  installed: boolean;
  install_dir: string | null;
  exe_path: string | null;
  executables: { path: string; channel: string }[];
  source: string;
  running: boolean;
  running_exe: string | null;
}
export interface WarzoneProfile {
  id: string;
  name: string;
  description: string;
  tips: string[];
}
export interface AutoState {
  enabled: boolean;
  profile: string;
}
export interface ProfileApplyResult {
  profile: string;
  previous_plan: string;
  active_plan: string;
  priority_applied: number;
  game_running: boolean;
  suggested_close: ProcessGroup[];
  notes: string[];
}
export interface GraphicsTip {
  setting: string;
  value: string;
  reason: string;
}
export interface BottleneckReport {
  verdict: string;
  detail: string;
  during_game: boolean;
  samples: number;
  gpu_avg: number | null;
  cpu_avg: number;
  hot_core_avg: number;
  ram_pct: number;
  vram_pct: number | null;
  vram_peak_pct: number | null;
  suggestions: string[];
}

// The live video-memory use in percent, or null without both figures (or with a total of 0).
export function vramPercent(used: number | null | undefined, total: number | null | undefined) {
  if (used == null || total == null || total === 0) return null;
  return (used / total) * 100;
}

export interface OptimizerState {
  selected: string;
  setSelected: (id: string) => void;
  auto: AutoState | null;
  setAuto: (a: AutoState) => void;
  result: ProfileApplyResult | null;
  setResult: (r: ProfileApplyResult | null) => void;
  report: BottleneckReport | null;
  setReport: (r: BottleneckReport) => void;
  chosen: React.MutableRefObject<boolean>;
}

export function OptimizerTab({ s, toSettings }: { s: OptimizerState; toSettings: () => void }) {
  const toast = useToast();
  const { latest } = useSnapshot();
  const install = useCommandData(() => api.wzDetect() as Promise<GameInstall>, []);
  const profiles = useCommandData(() => api.wzProfiles() as Promise<WarzoneProfile[]>, []);
  const graphics = useCommandData(
    () => api.wzGraphics(s.selected) as Promise<GraphicsTip[]>,
    [s.selected],
  );
  const [applying, setApplying] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const [closing, setClosing] = useState<string | null>(null);
  const upper = s.selected.toUpperCase();

  const changeAuto = async (enabled: boolean) => {
    try {
      const a = (await api.wzAuto(enabled, s.selected)) as AutoState;
      s.setAuto(a);
      toast.ok(a.enabled ? 'Auto-boost activado' : 'Auto-boost desactivado');
    } catch (e) {
      toast.err(e);
    }
  };
  const apply = async () => {
    setApplying(true);
    try {
      const r = (await api.wzApply(s.selected)) as ProfileApplyResult;
      s.setResult(r);
      toast.ok('Perfil ' + r.profile + ' aplicado');
    } catch (e) {
      toast.err(e);
    } finally {
      setApplying(false);
    }
  };
  // Each restore undoes one apply: a second click while one runs would undo another.
  const restore = async () => {
    setRestoring(true);
    try {
      const text = await api.wzRestore();
      toast.ok(typeof text === 'string' ? text : 'Listo');
      s.setResult(null);
    } catch (e) {
      toast.err(e);
    } finally {
      setRestoring(false);
    }
  };
  const analyse = async () => {
    try {
      s.setReport((await api.wzBottleneck()) as BottleneckReport);
    } catch (e) {
      toast.err(e);
    }
  };
  const endProcess = async (name: string) => {
    setClosing(null);
    try {
      const n = await api.endProcess(name);
      toast.ok(name + ': ' + n + ' proceso(s) cerrado(s)');
    } catch (e) {
      toast.err(e);
    }
  };

  const gpu = latest?.gpu ?? null;
  const p = vramPercent(gpu?.vram_used_mb, gpu?.vram_total_mb);
  const d = install.data;
  const r = s.report;
  return (
    <>
      <div className="g3">
        <Card
          title="Instalacion"
          right={
            <button className="small" onClick={() => void install.reload()}>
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
                  <span className="muted">Carpeta:</span>{' '}
                  <span className="mono">{d.install_dir}</span>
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
              {latest?.game_running ? (
                <Badge kind="ok">
                  {'En ejecucion' + (d.running_exe ? ': ' + d.running_exe : '')}
                </Badge>
              ) : (
                <Badge>No esta en ejecucion</Badge>
              )}
            </div>
          ) : null}
        </Card>
        <Card title="Auto-boost">
          <p className="muted">
            Aplica el perfil seleccionado cuando se detecta Warzone y revierte el plan de energia al
            cerrarlo.
          </p>
          <label>
            <input
              type="checkbox"
              checked={s.auto?.enabled ?? false}
              onChange={(e) => void changeAuto(e.target.checked)}
            />{' '}
            Activar para el perfil <b>{upper}</b>
          </label>
          {s.auto?.enabled && s.auto.profile !== s.selected && (
            <div className="warn">
              {'Auto-boost usa ' +
                s.auto.profile.toUpperCase() +
                '; vuelve a activarlo para cambiarlo.'}
            </div>
          )}
        </Card>
        <Card title="VRAM en este momento">
          <div style={{ fontSize: 34, fontWeight: 700 }}>
            {fmt(p, 0)}
            <span className="small">%</span>
          </div>
          <div className="small muted">
            {fmt(gpu?.vram_used_mb) + ' / ' + fmt(gpu?.vram_total_mb) + ' MB '}
            {p != null && p > 90 && '· baja texturas para evitar tirones'}
          </div>
        </Card>
      </div>
      <div className="g2">
        <FpsLiveCard />
        <CpuAdviceCard />
      </div>
      <Card
        title="Perfiles de optimizacion"
        right={
          <>
            <button disabled={restoring} onClick={() => void restore()}>
              Restaurar plan anterior
            </button>{' '}
            <button className="primary" disabled={applying} onClick={() => void apply()}>
              {'Aplicar ' + upper}
            </button>
          </>
        }
      >
        {profiles.data && (
          <div className="g3">
            {profiles.data.map((pr) => (
              <div
                key={pr.id}
                className={pr.id === s.selected ? 'card profile active' : 'card profile'}
                onClick={() => {
                  s.chosen.current = true;
                  s.setSelected(pr.id);
                }}
              >
                <b style={{ letterSpacing: 2 }}>{pr.name}</b>{' '}
                {pr.id === s.selected && <Badge kind="ok">Seleccionado</Badge>}
                <div className="small muted">{pr.description}</div>
                <ul>
                  {pr.tips.map((t) => (
                    <li key={t}>{t}</li>
                  ))}
                </ul>
              </div>
            ))}
          </div>
        )}
        <div className="notice">
          Seguro para el anticheat: solo se usan funciones de Windows (plan de energia, prioridad
          del proceso). No se modifican archivos de instalacion del juego ni se inyecta nada en el
          proceso.
        </div>
      </Card>
      {s.result && (
        <Card title={'Resultado: ' + s.result.profile}>
          <div>
            Plan de energia: <span className="muted">{s.result.previous_plan}</span> →{' '}
            <b style={{ color: 'var(--neon)' }}>{s.result.active_plan}</b>
          </div>
          <div>
            {'Prioridad aplicada a ' + s.result.priority_applied + ' proceso(s) del juego.'}
          </div>
          {s.result.notes.map((n) => (
            <div key={n} className="warn">
              {n}
            </div>
          ))}
          {s.result.suggested_close.length > 0 && (
            <>
              <b>Apps en segundo plano que podrias cerrar (opcional):</b>
              <div className="row">
                {s.result.suggested_close.map((g) => (
                  <button key={g.name} className="small danger" onClick={() => setClosing(g.name)}>
                    {'Cerrar ' + g.name + ' (' + g.mem_mb + ' MB)'}
                  </button>
                ))}
              </div>
            </>
          )}
        </Card>
      )}
      <div className="g2">
        <Card
          title={'Ajustes graficos recomendados · ' + upper}
          right={<span className="small muted">Orientativos, segun tu hardware</span>}
        >
          {graphics.loading ? (
            <Loading />
          ) : graphics.error ? (
            <ErrorNotice error={graphics.error} />
          ) : (
            <table>
              <thead>
                <tr>
                  <th>Ajuste</th>
                  <th>Valor</th>
                  <th>Motivo</th>
                </tr>
              </thead>
              <tbody>
                {(graphics.data ?? []).map((t) => (
                  <tr key={t.setting}>
                    <td>{t.setting}</td>
                    <td style={{ color: 'var(--neon)' }}>{t.value}</td>
                    <td className="small muted">{t.reason}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <div className="notice">
            Puedes cambiarlos en el menu del juego o aplicarlos directamente en la pestaña{' '}
            <a style={{ color: 'var(--neon)', cursor: 'pointer' }} onClick={toSettings}>
              Configuracion del juego
            </a>{' '}
            (con copia de seguridad).
          </div>
        </Card>
        <Card
          title="Cuellos de botella, CPU/GPU y estabilidad"
          right={
            <button className="small primary" onClick={() => void analyse()}>
              Analizar ultimos minutos
            </button>
          }
        >
          {!r ? (
            <div className="small muted">
              Juega unos minutos y pulsa Analizar. Se usan las muestras reales de los ultimos 10
              minutos como maximo (solo las tomadas con el juego abierto, si hay suficientes).
            </div>
          ) : (
            <>
              <div>
                <b style={{ fontSize: 16 }}>{r.verdict}</b>{' '}
                {r.during_game ? (
                  <Badge kind="ok">Durante la partida</Badge>
                ) : (
                  <Badge kind="warn">Sin partida</Badge>
                )}
              </div>
              <div className="muted">{r.detail}</div>
              <table>
                <tbody>
                  <tr>
                    <td>Muestras</td>
                    <td>{r.samples}</td>
                  </tr>
                  <tr>
                    <td>GPU media</td>
                    <td>{fmt(r.gpu_avg, 0, '%')}</td>
                  </tr>
                  <tr>
                    <td>CPU media / nucleo mas cargado</td>
                    <td>{fmt(r.cpu_avg, 0, '%') + ' / ' + fmt(r.hot_core_avg, 0, '%')}</td>
                  </tr>
                  <tr>
                    <td>RAM media</td>
                    <td>{fmt(r.ram_pct, 0, '%')}</td>
                  </tr>
                  <tr>
                    <td>VRAM media / pico</td>
                    <td>{fmt(r.vram_pct, 0, '%') + ' / ' + fmt(r.vram_peak_pct, 0, '%')}</td>
                  </tr>
                </tbody>
              </table>
              <ul>
                {r.suggestions.map((t) => (
                  <li key={t}>{t}</li>
                ))}
              </ul>
              <div className="small muted">
                Para estabilidad de FPS y frametime (1% / 0.1% lows) inicia &quot;FPS en vivo&quot;
                y haz una captura en Benchmark: los frames se guardan solos.
              </div>
            </>
          )}
        </Card>
      </div>
      {closing && (
        <ConfirmModal
          danger
          title={'Cerrar ' + closing}
          confirmText="Cerrar proceso"
          onCancel={() => setClosing(null)}
          onConfirm={() => void endProcess(closing)}
        >
          Se cerraran todas las instancias de <b>{closing}</b>. Los datos no guardados en esa
          aplicacion se perderan.
        </ConfirmModal>
      )}
    </>
  );
}

// The page state that outlives a switch between the two tabs.
export function useOptimizerState(): OptimizerState {
  const [selected, setSelected] = useState('competitive');
  const [auto, setAuto] = useState<AutoState | null>(null);
  const [result, setResult] = useState<ProfileApplyResult | null>(null);
  const [report, setReport] = useState<BottleneckReport | null>(null);
  // A profile card clicked before the saved mode's answer arrives keeps the user's choice.
  const chosen = useRef(false);
  useEffect(() => {
    api.wzAutoState().then(
      (a) => {
        const state = a as AutoState;
        setAuto(state);
        if (!chosen.current) setSelected(state.profile);
      },
      () => {},
    );
  }, []);
  return { selected, setSelected, auto, setAuto, result, setResult, report, setReport, chosen };
}
