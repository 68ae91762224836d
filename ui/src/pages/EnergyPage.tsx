// The active power plan and the measured draw, the application's three plan presets, every
// Windows plan, custom plans, and the stored benchmark runs compared per plan.
import { useEffect, useState } from 'react';
import { Badge, Card, ConfirmModal, ErrorNotice, Loading, RefreshButton } from '../components';
import { api } from '../lib/api';
import { DASH, fmt } from '../lib/format';
import { useToast } from '../lib/toast';
import { useCommandData } from '../lib/useCommandData';
import type { BenchRun, CpuAdvice, EnergyStats, PowerPlan } from '../lib/types';

export const ENERGY_POLL_MS = 3000;
// Windows' own Balanced scheme.
export const BALANCED_GUID = '381b4222-f694-41f0-9685-ff5bb260df2e';

export const energyPresets = [
  {
    id: 'maximum',
    name: 'Maximum Performance',
    desc: 'CPU al 100% minimo, boost agresivo, sin ahorro PCIe. Mas consumo y temperatura.',
  },
  {
    id: 'balanced',
    name: 'Balanced Gaming',
    desc: 'Minimo de CPU 20%, boost agresivo, ahorro PCIe moderado.',
  },
  {
    id: 'efficient',
    name: 'Energy Efficient',
    desc: 'Boost eficiente y ahorro PCIe maximo. Menos consumo con buen rendimiento.',
  },
];

export const boostModes = [
  { value: 0, label: 'Desactivado' },
  { value: 1, label: 'Activado' },
  { value: 2, label: 'Agresivo' },
  { value: 3, label: 'Eficiente' },
  { value: 4, label: 'Eficiente agresivo' },
];

// Plans the application creates, under its name now or its former one.
const ownPlan = (name: string) => name.startsWith('Vantrel') || name.startsWith('QuellVane');

// What a number field holds, as the engine gets it: an emptied field is 0.
const typed = (text: string) => {
  const v = Number(text);
  return Number.isFinite(v) ? v : 0;
};

export function EnergyPage() {
  const toast = useToast();
  const plans = useCommandData(() => api.plans());
  const runs = useCommandData(() => api.benchList());
  const [stats, setStats] = useState<EnergyStats | null>(null);
  const [advice, setAdvice] = useState<CpuAdvice | null>(null);
  const [busy, setBusy] = useState(false);
  const [deleting, setDeleting] = useState<PowerPlan | null>(null);
  const [name, setName] = useState('Mi perfil');
  const [min, setMin] = useState('10');
  const [max, setMax] = useState('100');
  const [boost, setBoost] = useState(2);

  useEffect(() => {
    let alive = true;
    // Failures are silent: the last figures stay, and without advice no warning shows.
    const poll = () =>
      api.energyStats().then(
        (s) => alive && s && setStats(s),
        () => {},
      );
    void poll();
    const timer = setInterval(poll, ENERGY_POLL_MS);
    api.cpuAdvice().then(
      (a) => alive && setAdvice(a),
      () => {},
    );
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);

  // One plan change at a time: its toast, then the list again.
  const change = async (call: () => Promise<unknown>, done: string) => {
    setBusy(true);
    try {
      await call();
      toast.ok(done);
      void plans.reload();
    } catch (e) {
      toast.err(e);
    } finally {
      setBusy(false);
    }
  };

  const confirmDelete = () => {
    const plan = deleting;
    setDeleting(null);
    if (plan) void change(() => api.deletePlan(plan.guid), 'Plan eliminado');
  };

  return (
    <div className="energy">
      {advice?.kind === 'DualCcdX3d' && (
        <div className="notice warn mb">
          <b>{advice.cpu_name + ':'}</b>
          {' AMD requiere el plan '}
          <b>Equilibrado</b>
          {
            ' de Windows para que los juegos se ejecuten en los nucleos con 3D V-Cache. Maximum Performance y Balanced Gaming pueden reducir tus FPS en este procesador. Los perfiles de Warzone ya usan Equilibrado automaticamente.'
          }
          <div className="mt">
            <button
              type="button"
              className="btn sm primary"
              disabled={busy}
              onClick={() => change(() => api.setPlan(BALANCED_GUID), 'Plan Equilibrado activado')}
            >
              Usar plan Equilibrado
            </button>
          </div>
        </div>
      )}
      {stats?.is_laptop && (
        <div className="notice warn mb">
          Portatil detectado: los perfiles solo modifican los valores con cargador conectado. Los
          valores de bateria y los limites termicos del fabricante no se tocan.
        </div>
      )}

      <div className="grid g4-fixed">
        <Card title="Plan activo">{stats?.plan ? <b className="ok">{stats.plan}</b> : DASH}</Card>
        <Card title="Potencia GPU (medida)">
          <Watts value={stats?.gpu_power_w} />
          <div className="small muted">{'Limite ' + fmt(stats?.gpu_power_limit_w, 0, ' W')}</div>
        </Card>
        <Card title="Potencia CPU (medida)">
          <Watts value={stats?.cpu_power_w} />
        </Card>
        <Card title="Total componentes medidos">
          <Watts value={stats?.measured_total_w} />
          <div className="small muted">{stats?.note}</div>
        </Card>
      </div>

      <Card title="Perfiles" className="mt">
        <div className="grid g3-fixed">
          {energyPresets.map((p) => (
            <div key={p.id} className="card profile">
              <div className="stack">
                <b>{p.name}</b>
                <div className="small muted">{p.desc}</div>
                <div>
                  <button
                    type="button"
                    className="btn sm primary"
                    disabled={busy}
                    onClick={() => change(() => api.applyPreset(p.id), p.name + ' activado')}
                  >
                    Activar
                  </button>
                </div>
              </div>
            </div>
          ))}
        </div>
        <div className="notice mt">
          Cada cambio guarda el plan anterior. Puedes volver a el desde la seccion Seguridad
          (Restaurar) o seleccionando el plan en la lista.
        </div>
      </Card>

      <div className="grid g2-fixed mt">
        <Card title="Planes de energia de Windows" right={<RefreshButton onClick={plans.reload} />}>
          {plans.error ? (
            <ErrorNotice error={plans.error} />
          ) : plans.data == null ? (
            <Loading />
          ) : (
            <table className="plans">
              <thead>
                <tr>
                  <th>Plan</th>
                  <th>Estado</th>
                  <th></th>
                </tr>
              </thead>
              <tbody>
                {plans.data.map((p, i) => (
                  <tr key={p.guid + i}>
                    <td>
                      {p.name}
                      <div className="mono muted">{p.guid}</div>
                    </td>
                    <td>{p.active && <Badge kind="ok">Activo</Badge>}</td>
                    <td className="actions">
                      {!p.active && (
                        <div className="row">
                          <button
                            type="button"
                            className="btn sm"
                            disabled={busy}
                            onClick={() =>
                              change(() => api.setPlan(p.guid), 'Plan ' + p.name + ' activado')
                            }
                          >
                            Activar
                          </button>
                          {ownPlan(p.name) && (
                            <button
                              type="button"
                              className="btn sm danger"
                              disabled={busy}
                              onClick={() => setDeleting(p)}
                            >
                              Eliminar
                            </button>
                          )}
                        </div>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </Card>

        <Card title="Crear perfil personalizado">
          <div className="stack small">
            <label>
              {'Nombre '}
              <input
                type="text"
                maxLength={40}
                value={name}
                onChange={(e) => setName(e.target.value)}
              />
            </label>
            <label>
              {'Estado minimo del procesador (%) '}
              <input
                type="number"
                min={0}
                max={100}
                value={min}
                onChange={(e) => setMin(e.target.value)}
              />
            </label>
            <label>
              {'Estado maximo del procesador (%) '}
              <input
                type="number"
                min={1}
                max={100}
                value={max}
                onChange={(e) => setMax(e.target.value)}
              />
            </label>
            <label>
              {'Modo boost '}
              <select value={boost} onChange={(e) => setBoost(Number(e.target.value))}>
                {boostModes.map((m) => (
                  <option key={m.value} value={m.value}>
                    {m.label}
                  </option>
                ))}
              </select>
            </label>
            <div className="muted">
              Solo se ajustan valores con corriente alterna; los que tu hardware no soporte se
              ignoran.
            </div>
            <div>
              <button
                type="button"
                className="btn primary"
                disabled={busy}
                onClick={() =>
                  change(() => api.createPlan(name, typed(min), typed(max), boost), 'Plan creado')
                }
              >
                Crear plan
              </button>
            </div>
          </div>
        </Card>
      </div>

      <Card title="Rendimiento vs consumo por plan (de tus benchmarks)" className="mt">
        <PlanComparison runs={runs.data} />
      </Card>

      {deleting && (
        <ConfirmModal
          title="Eliminar plan de energia"
          danger
          confirmText="Eliminar"
          onConfirm={confirmDelete}
          onCancel={() => setDeleting(null)}
        >
          {'Se eliminara el plan '}
          <b>{deleting.name}</b>
          {
            ' de Windows. Eliminar un plan no queda en el registro de cambios: no se puede deshacer desde Seguridad.'
          }
        </ConfirmModal>
      )}
    </div>
  );
}

// A power figure without decimals; its unit shows also beside the dash.
function Watts({ value }: { value: number | null | undefined }) {
  return (
    <div className="stat-value">
      {fmt(value)}
      <span className="unit">W</span>
    </div>
  );
}

export interface PlanGroup {
  plan: string;
  runs: BenchRun[];
}

// The runs grouped by plan text, groups in the order their plan first occurs.
export function groupByPlan(runs: readonly BenchRun[]): PlanGroup[] {
  const groups = new Map<string, BenchRun[]>();
  for (const r of runs) {
    const list = groups.get(r.plan);
    if (list) list.push(r);
    else groups.set(r.plan, [r]);
  }
  return [...groups].map(([plan, list]) => ({ plan, runs: list }));
}

// The mean over the values that are present; null over none.
export function meanOf(values: readonly (number | null | undefined)[]): number | null {
  const present = values.filter((v): v is number => typeof v === 'number' && Number.isFinite(v));
  return present.length ? present.reduce((a, b) => a + b, 0) / present.length : null;
}

function PlanComparison({ runs }: { runs: BenchRun[] | null }) {
  if (!runs || runs.length === 0) {
    return (
      <div className="small muted">
        Aun no hay pruebas. Haz una captura en Benchmark con cada plan para compararlos con datos
        reales.
      </div>
    );
  }
  return (
    <table className="plan-runs">
      <thead>
        <tr>
          <th>Plan</th>
          <th>Pruebas</th>
          <th>FPS medio</th>
          <th>1% low</th>
          <th>GPU W</th>
          <th>CPU W</th>
          <th>{'CPU \u00b0C'}</th>
        </tr>
      </thead>
      <tbody>
        {groupByPlan(runs).map((g, i) => (
          <tr key={i}>
            <td>{g.plan || DASH}</td>
            <td>{g.runs.length}</td>
            <td>{fmt(meanOf(g.runs.map((r) => r.frames?.avg_fps)), 1)}</td>
            <td>{fmt(meanOf(g.runs.map((r) => r.frames?.low1_fps)), 1)}</td>
            <td>{fmt(meanOf(g.runs.map((r) => r.gpu_power_avg)))}</td>
            <td>{fmt(meanOf(g.runs.map((r) => r.cpu_power_avg)))}</td>
            <td>{fmt(meanOf(g.runs.map((r) => r.cpu_temp_avg)))}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
