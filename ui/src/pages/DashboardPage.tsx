// The start page: the machine's live state as the engine pushes it once a second.
import { Badge, Card, Dot, Gauge, StatCard } from '../components';
import { measuredPower, memoryPercent, videoMemoryPercent } from '../lib/derived';
import { DASH, classify, fmt, mbToGb } from '../lib/format';
import { useSnapshot } from '../lib/snapshot';
import { ENGINE_SILENT_TEXT } from '../shell/TopBar';
import type { Snapshot } from '../lib/types';
import type { PageId } from '../shell/navItems';

export interface DashboardPageProps {
  go: (page: PageId) => void;
}

export function DashboardPage({ go }: DashboardPageProps) {
  const { latest: s, history, silent } = useSnapshot();
  const g = s?.gpu ?? null;
  const series = (rule: (h: Snapshot) => number | null | undefined) => history.map(rule);

  const mem = s ? memoryPercent(s) : null;
  const vram = s ? videoMemoryPercent(s) : null;
  const power = s ? measuredPower(s) : null;
  const vramTotal = g?.vram_total_mb;

  return (
    <div className="stack dashboard">
      {silent && (
        <div className="notice crit" role="status">
          {ENGINE_SILENT_TEXT + ': las cifras son las ultimas recibidas.'}
        </div>
      )}
      <div className="grid dash-top">
        <Card title="Estado general" className="health">
          <div className="row">
            <Gauge value={s ? s.health.score : 0} label={s ? s.health.label : '...'} />
            <ul className="muted small reasons">
              {(s ? s.health.reasons : ['Recopilando datos...']).map((r, i) => (
                <li key={i}>{r}</li>
              ))}
            </ul>
          </div>
        </Card>
        <Card title="Acciones rapidas">
          <div className="hero quick">
            <button type="button" className="btn-hero" onClick={() => go('opt')}>
              OPTIMIZE MY PC
            </button>
            <p className="small">
              Analiza el hardware y el sistema, te muestra cada cambio con sus riesgos y aplica solo
              lo que autorices. Todo es reversible.
            </p>
            <div className="row center">
              <button type="button" className="btn" onClick={() => go('wz')}>
                Perfiles de Warzone
              </button>
              <button type="button" className="btn" onClick={() => go('bench')}>
                Benchmark antes/despues
              </button>
              <button type="button" className="btn" onClick={() => go('drivers')}>
                Revisar drivers
              </button>
            </div>
          </div>
        </Card>
      </div>

      <div className="grid g4">
        <StatCard
          label="FPS del juego"
          value={fmt(s?.fps)}
          cls="ok"
          sub={
            s && s.fps != null ? (
              '1% low ' + fmt(s.low1_fps) + ' \u00b7 ' + s.fps_source
            ) : (
              <>
                {'Sin medicion activa \u2192 '}
                <button type="button" className="link" onClick={() => go('wz')}>
                  Medir en Warzone
                </button>
              </>
            )
          }
          spark={series((h) => h.fps)}
          sparkMax="auto"
        />
        <StatCard
          label="Uso de CPU"
          value={fmt(s?.cpu_usage)}
          unit="%"
          cls={classify(s?.cpu_usage, 80, 95)}
          sub={fmt(s?.cpu_freq_mhz, 0, ' MHz')}
          spark={series((h) => h.cpu_usage)}
        />
        <StatCard
          label="Temperatura CPU"
          value={fmt(s?.cpu_temp)}
          unit={'\u00b0C'}
          cls={classify(s?.cpu_temp, 80, 90)}
          sub={s?.temp_source}
          spark={series((h) => h.cpu_temp)}
        />
        <StatCard
          label="Uso de GPU"
          value={fmt(g?.usage)}
          unit="%"
          sub={g ? g.name : 'Sin telemetria de GPU'}
          spark={series((h) => h.gpu?.usage)}
        />
        <StatCard
          label="Temperatura GPU"
          value={fmt(g?.temp)}
          unit={'\u00b0C'}
          cls={classify(g?.temp, 78, 85)}
          sub={
            g?.thermal_throttle ? (
              <span className="crit">Throttling termico activo</span>
            ) : (
              g?.source
            )
          }
          spark={series((h) => h.gpu?.temp)}
        />
        <StatCard
          label="Frecuencia GPU"
          value={fmt(g?.clock_mhz)}
          unit="MHz"
          sub={g && g.mem_clock_mhz != null ? 'Memoria ' + g.mem_clock_mhz + ' MHz' : undefined}
          spark={series((h) => h.gpu?.clock_mhz)}
          sparkMax="auto"
        />
        <StatCard
          label="VRAM utilizada"
          value={g && g.vram_used_mb != null ? mbToGb(g.vram_used_mb) : DASH}
          unit={vramTotal != null && vramTotal !== 0 ? '/ ' + mbToGb(vramTotal) + ' GB' : 'GB'}
          cls={classify(vram, 85, 92)}
          spark={series(videoMemoryPercent)}
        />
        <StatCard
          label="RAM utilizada"
          value={s ? mbToGb(s.ram_used_mb) : DASH}
          unit={s ? '/ ' + mbToGb(s.ram_total_mb) + ' GB' : undefined}
          cls={classify(mem, 80, 90)}
          sub={fmt(mem, 0, '%')}
          spark={series(memoryPercent)}
        />
        <StatCard
          label="Consumo medido"
          value={fmt(power)}
          unit="W"
          sub={'GPU ' + fmt(g?.power_w, 0, ' W') + ' \u00b7 CPU ' + fmt(s?.cpu_power_w, 0, ' W')}
          spark={series((h) => {
            const p = measuredPower(h);
            return p === 0 ? null : p;
          })}
          sparkMax="auto"
        />
        <StatCard
          label="Temperatura almacenamiento"
          value={fmt(s?.disk_temp)}
          unit={'\u00b0C'}
          cls={classify(s?.disk_temp, 60, 70)}
          sub={
            s?.disk_temp == null
              ? 'Activa los sensores avanzados (CPU \u00b7 GPU \u00b7 RAM)'
              : undefined
          }
        />
        <StatCard
          label="Frametime / latencia"
          value={fmt(s?.frametime_ms, 2)}
          unit="ms"
          sub={
            s && s.frametime_ms != null
              ? 'Latencia ' + fmt(s.latency_ms, 1, ' ms')
              : 'Disponible durante la medicion de FPS'
          }
          spark={series((h) => h.frametime_ms)}
          sparkMax="auto"
        />
        <Card title="Juego" className="game">
          <div className="stack">
            <div>
              {s?.game_running ? (
                <Badge kind="ok">
                  <Dot /> Warzone detectado en ejecucion
                </Badge>
              ) : (
                <Badge>Warzone no esta en ejecucion</Badge>
              )}
            </div>
            <div className="small muted">
              Con Auto-boost activado, el perfil se aplica al iniciar el juego y se revierte al
              cerrarlo.
            </div>
            <div>
              <button type="button" className="btn sm" onClick={() => go('wz')}>
                Configurar
              </button>
            </div>
          </div>
        </Card>
      </div>

      {s && (
        <Card title={'Carga por nucleo (' + s.cpu_per_core.length + ' hilos)'}>
          <div className="cores">
            {s.cpu_per_core.map((v, i) => {
              const load =
                typeof v === 'number' && Number.isFinite(v) ? Math.min(100, Math.max(0, v)) : 0;
              return (
                <div key={i} className="core" title={'Hilo ' + i + ': ' + fmt(v) + '%'}>
                  <span>{fmt(v)}</span>
                  <div style={{ height: load + '%' }} />
                </div>
              );
            })}
          </div>
        </Card>
      )}
    </div>
  );
}
