// Processor, graphics and memory: live values, the inventory, the busiest processes, advice for
// the processor and the optional advanced sensors.
import { useState } from 'react';
import {
  Card,
  ConfirmModal,
  CpuAdviceCard,
  ErrorNotice,
  Loading,
  StatCard,
  UsageBar,
} from '../components';
import { api } from '../lib/api';
import { busiestCore, memoryPercent } from '../lib/derived';
import { DASH, classify, fmt, mbToGb } from '../lib/format';
import { useSnapshot } from '../lib/snapshot';
import { useToast } from '../lib/toast';
import { useCommandData } from '../lib/useCommandData';
import type { CpuAdvice, HardwareInfo, ProcessGroup, Snapshot } from '../lib/types';
import { ProcessTable, useProcesses } from './hardware/processes';
import { SensorsCard } from './hardware/SensorsCard';

type Tab = 'cpu' | 'gpu' | 'ram';
const TABS: Tab[] = ['cpu', 'gpu', 'ram'];

const present = (v: number | null | undefined): v is number =>
  typeof v === 'number' && Number.isFinite(v);

export function HardwarePage() {
  const toast = useToast();
  const { latest: s, history } = useSnapshot();
  const [tab, setTab] = useState<Tab>('cpu');
  const [ending, setEnding] = useState<string | null>(null);
  const hw = useCommandData(() => api.hardware());
  const advice = useCommandData(() => api.cpuAdvice());
  const procs = useProcesses();

  const close = (name: string) => setEnding(name);
  const confirmEnd = () => {
    const name = ending;
    setEnding(null);
    if (!name) return;
    api.endProcess(name).then(
      (n) => toast.ok(name + ': ' + n + ' proceso(s) cerrado(s)'),
      (e) => toast.err(e),
    );
  };
  const lower = (name: string) => {
    api.setPriority(name, 'belownormal').then(
      (n) => toast.ok(name + ': prioridad baja en ' + n + ' proceso(s)'),
      (e) => toast.err(e),
    );
  };

  return (
    <div className="stack hardware">
      <div className="tabs">
        {TABS.map((t) => (
          <button
            key={t}
            type="button"
            className={t === tab ? 'tab active' : 'tab'}
            onClick={() => setTab(t)}
          >
            {t.toUpperCase() + ' Optimizer'}
          </button>
        ))}
      </div>
      {hw.error && <ErrorNotice error={hw.error} />}
      {tab === 'cpu' && (
        <CpuTab
          s={s}
          history={history}
          hw={hw.data}
          hwLoading={hw.loading}
          advice={advice.data}
          procs={procs}
          onClose={close}
          onPriority={lower}
        />
      )}
      {tab === 'gpu' && <GpuTab s={s} history={history} hw={hw.data} />}
      {tab === 'ram' && (
        <RamTab s={s} history={history} hw={hw.data} procs={procs} onClose={close} />
      )}
      {ending && (
        <ConfirmModal
          title={'Cerrar ' + ending}
          danger
          confirmText="Cerrar proceso"
          onConfirm={confirmEnd}
          onCancel={() => setEnding(null)}
        >
          Se cerraran todas las instancias de <b>{ending}</b>. Los datos no guardados se perderan.
          Los procesos del sistema, de seguridad y del juego estan protegidos.
        </ConfirmModal>
      )}
    </div>
  );
}

interface LiveProps {
  s: Snapshot | null;
  history: Snapshot[];
  hw: HardwareInfo | null;
}

function CpuTab({
  s,
  history,
  hw,
  hwLoading,
  advice,
  procs,
  onClose,
  onPriority,
}: LiveProps & {
  hwLoading: boolean;
  advice: CpuAdvice | null;
  procs: ProcessGroup[];
  onClose: (name: string) => void;
  onPriority: (name: string) => void;
}) {
  const busiest = busiestCore(s);
  return (
    <>
      <div className="grid g4-fixed">
        <Card title="Procesador">
          {hw ? (
            <>
              <b>{hw.cpu.name}</b>
              <div className="small muted">
                {hw.cpu.cores +
                  ' nucleos \u00b7 ' +
                  hw.cpu.threads +
                  ' hilos \u00b7 base ' +
                  hw.cpu.max_mhz +
                  ' MHz'}
              </div>
            </>
          ) : (
            hwLoading && <Loading />
          )}
        </Card>
        <StatCard
          label="Uso total"
          value={fmt(s?.cpu_usage)}
          unit="%"
          spark={history.map((h) => h.cpu_usage)}
        />
        <StatCard
          label="Nucleo mas cargado"
          value={fmt(busiest)}
          unit="%"
          cls={classify(busiest, 85, 97)}
          sub="Un hilo saturado limita los FPS aunque el total sea bajo"
        />
        <StatCard
          label="Temperatura"
          value={fmt(s?.cpu_temp)}
          unit={'\u00b0C'}
          cls={classify(s?.cpu_temp, 80, 90)}
          sub={
            s?.cpu_thermal_hint ? (
              <span className="crit">Posible throttling termico</span>
            ) : (
              s?.temp_source
            )
          }
          spark={history.map((h) => h.cpu_temp)}
        />
      </div>
      <div className="grid g2-fixed">
        <CpuAdviceCard />
        <SensorsCard />
      </div>
      <div className="grid g2-table">
        <Card title="Frecuencia y throttling">
          <div className="small lines">
            <div>
              {'Frecuencia reportada: '}
              <b>{fmt(s?.cpu_freq_mhz, 0, ' MHz')}</b>{' '}
              <span className="muted">(Windows informa la frecuencia efectiva aproximada)</span>
            </div>
            <div>
              {'Throttling termico: '}
              {s?.cpu_temp == null ? (
                <span className="muted">no evaluable sin sensor de temperatura</span>
              ) : s.cpu_thermal_hint ? (
                <b className="crit">{'probable (\u226595 \u00b0C)'}</b>
              ) : (
                <b className="ok">no detectado</b>
              )}
            </div>
            <div className="notice">
              {'Vantrel no modifica voltajes, BIOS ni overclocking. Recomendaciones: ' +
                (advice?.avoid_max_plan
                  ? 'plan Equilibrado de Windows (tu procesador rinde mejor asi en juegos; ver seccion Energia)'
                  : 'plan de energia Maximum Performance o Balanced Gaming (seccion Energia)') +
                ', cerrar procesos que consumen CPU y mantener buena refrigeracion.'}
            </div>
          </div>
        </Card>
        <Card title="Procesos que mas CPU consumen">
          <ProcessTable procs={procs} sort="cpu" onClose={onClose} onPriority={onPriority} />
        </Card>
      </div>
    </>
  );
}

function GpuTab({ s, history, hw }: LiveProps) {
  const g = s?.gpu ?? null;
  const used = g?.vram_used_mb;
  const total = g?.vram_total_mb;
  return (
    <>
      <div className="grid g4-fixed">
        {(hw?.gpus ?? []).map((info, i) => (
          <Card key={i} title={info.vendor}>
            <b>{info.name}</b>
            <div className="small muted">
              {'Driver ' +
                info.driver +
                ' (' +
                info.date +
                ') ' +
                (present(info.vram_mb) && info.vram_mb !== 0
                  ? '\u00b7 ' + mbToGb(info.vram_mb) + ' GB'
                  : '') +
                ' ' +
                (present(info.refresh) && info.refresh !== 0
                  ? '\u00b7 ' + info.refresh + ' Hz'
                  : '')}
            </div>
          </Card>
        ))}
        <StatCard
          label="Uso GPU"
          value={fmt(g?.usage)}
          unit="%"
          spark={history.map((h) => h.gpu?.usage)}
        />
        <StatCard
          label="Temperatura"
          value={fmt(g?.temp)}
          unit={'\u00b0C'}
          cls={classify(g?.temp, 78, 85)}
          spark={history.map((h) => h.gpu?.temp)}
        />
      </div>
      <div className="grid g3-fixed">
        <Card title="Frecuencias">
          <div className="small lines">
            <div>
              {'Nucleo: '}
              <b>{fmt(g?.clock_mhz, 0, ' MHz')}</b>
            </div>
            <div>
              {'Memoria: '}
              <b>{fmt(g?.mem_clock_mhz, 0, ' MHz')}</b>
            </div>
            <div className="muted">{'Fuente: ' + (g?.source ? g.source : 'sin telemetria')}</div>
          </div>
        </Card>
        <Card title="VRAM">
          <div className="lines">
            <b>{fmt(used) + ' / ' + fmt(total) + ' MB'}</b>
            {present(used) && present(total) && total !== 0 && (
              <UsageBar value={(used / total) * 100} warn={85} crit={92} />
            )}
          </div>
        </Card>
        <Card title="Limitaciones termicas / energeticas">
          <div className="small lines">
            <div>
              {'Potencia: '}
              <b>{fmt(g?.power_w, 0, ' W')}</b>
              {' de ' + fmt(g?.power_limit_w, 0, ' W') + ' de limite'}
            </div>
            <div>
              {'Limitacion termica: '}
              {!g ? (
                DASH
              ) : g.thermal_throttle ? (
                <b className="crit">activa</b>
              ) : (
                <b className="ok">no</b>
              )}
            </div>
            <div>
              {'Limitacion por potencia: '}
              {!g ? (
                DASH
              ) : g.power_throttle ? (
                <b className="warn">activa (normal bajo carga maxima)</b>
              ) : (
                <b className="ok">no</b>
              )}
            </div>
          </div>
        </Card>
      </div>
      <Card title="Perfiles y recomendaciones de GPU">
        <div className="small lines">
          <div>
            Los perfiles de juego (COMPETITIVE / BALANCED / EFFICIENCY) y las recomendaciones
            graficas segun tu VRAM estan en la seccion Warzone.
          </div>
          <div>Revisa si tu driver esta al dia en Driver Center.</div>
          <div className="notice">
            Overclocking y undervolting: no se aplican. Si quieres hacerlo, usa la herramienta
            oficial del fabricante (NVIDIA App, AMD Adrenalin, Intel Graphics Software) bajo tu
            responsabilidad.
          </div>
        </div>
      </Card>
    </>
  );
}

function RamTab({
  s,
  history,
  hw,
  procs,
  onClose,
}: LiveProps & { procs: ProcessGroup[]; onClose: (name: string) => void }) {
  const modules = hw?.ram_modules ?? [];
  const share = s ? memoryPercent(s) : 0;
  const candidates = procs
    .filter((p) => p.can_close && p.mem_mb > 500 && p.class === 'background')
    .sort((a, b) => b.mem_mb - a.mem_mb)
    .map((p) => p.name);
  return (
    <>
      <div className="grid g4-fixed">
        <StatCard
          label="RAM total"
          value={s ? mbToGb(s.ram_total_mb) : DASH}
          unit="GB"
          sub={modules
            .map((m) => mbToGb(m.capacity_mb) + ' GB @ ' + m.speed_mhz + ' MHz')
            .join(' \u00b7 ')}
        />
        <StatCard
          label="Utilizada"
          value={s ? mbToGb(s.ram_used_mb) : DASH}
          unit="GB"
          cls={classify(share, 80, 90)}
          spark={history.map(memoryPercent)}
        />
        <StatCard
          label="Disponible"
          value={s ? mbToGb(s.ram_total_mb - s.ram_used_mb) : DASH}
          unit="GB"
        />
        <Card title="Velocidad de memoria">
          <div className="small lines">
            <div>
              {modules.length > 0 ? (
                <>
                  {'Configurada a '}
                  <b>{modules[0].speed_mhz + ' MHz'}</b>.
                </>
              ) : (
                <span className="muted">{DASH}</span>
              )}
            </div>
            <div className="muted">
              Si es inferior a la velocidad nominal de tus modulos, activa el perfil XMP/EXPO en la
              BIOS (manual; la app no modifica la BIOS).
            </div>
          </div>
        </Card>
      </div>
      <div className="grid g2-fixed">
        <Card title="Aplicaciones que mas memoria consumen">
          <ProcessTable procs={procs} sort="mem" onClose={onClose} />
        </Card>
        <Card title="Gestion responsable de memoria">
          <div className="small lines">
            <div>
              {'Candidatos a cerrar antes de jugar: ' +
                (candidates.length ? candidates.join(', ') : 'ninguno detectado') +
                '.'}
            </div>
            <div>
              Reduce programas de inicio desde Windows Optimizer para liberar memoria de forma
              permanente.
            </div>
            <div className="notice">
              {'No se incluye un "limpiador de RAM": vaciar la memoria a la fuerza elimina cach\u00e9s utiles de Windows ' +
                'y suele empeorar los tirones. La memoria "en cache" se libera sola cuando un juego la necesita.'}
            </div>
          </div>
        </Card>
      </div>
    </>
  );
}
