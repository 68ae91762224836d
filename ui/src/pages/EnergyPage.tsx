// The active power plan and the measured draw, the application's three plan presets, every
// Windows plan, custom plans, and the stored benchmark runs compared per plan.
import { useEffect, useState } from 'react';
import { Card, ConfirmModal } from '../components';
import { WorkingAt, type Work } from '../components/Working';
import { api } from '../lib/api';
import { useToast } from '../lib/toast';
import { useCommandData } from '../lib/useCommandData';
import type { CpuAdvice, EnergyStats, PowerPlan } from '../lib/types';
import { CustomPlanCard } from './energy/CustomPlanCard';
import { PlanComparison } from './energy/PlanComparison';
import { PlansCard } from './energy/PlansCard';
import { PowerCards } from './energy/PowerCards';
import { PresetsCard } from './energy/PresetsCard';

export { boostModes } from './energy/CustomPlanCard';
export { groupByPlan, meanOf } from './energy/PlanComparison';
export { energyPresets } from './energy/PresetsCard';

export const ENERGY_POLL_MS = 3000;
// Windows' own Balanced scheme.
export const BALANCED_GUID = '381b4222-f694-41f0-9685-ff5bb260df2e';

export function EnergyPage() {
  const toast = useToast();
  const plans = useCommandData(() => api.plans());
  const runs = useCommandData(() => api.benchList());
  const [stats, setStats] = useState<EnergyStats | null>(null);
  const [advice, setAdvice] = useState<CpuAdvice | null>(null);
  const [busy, setBusy] = useState(false);
  // The plan change that runs and where it was asked for, shown there while it runs.
  const [working, setWorking] = useState<Work | null>(null);
  const [deleting, setDeleting] = useState<PowerPlan | null>(null);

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
  const change = async (work: Work, call: () => Promise<unknown>, done: string) => {
    setBusy(true);
    setWorking(work);
    try {
      await call();
      toast.ok(done);
      void plans.reload();
    } catch (e) {
      toast.err(e);
    } finally {
      setWorking(null);
      setBusy(false);
    }
  };

  const confirmDelete = () => {
    const plan = deleting;
    setDeleting(null);
    if (plan)
      void change(
        { at: 'plan:' + plan.guid, label: 'Eliminando...' },
        () => api.deletePlan(plan.guid),
        'Plan eliminado',
      );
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
          <div className="row mt">
            <button
              type="button"
              className="btn sm primary"
              disabled={busy}
              onClick={() =>
                change(
                  { at: 'balanced', label: 'Activando...' },
                  () => api.setPlan(BALANCED_GUID),
                  'Plan Equilibrado activado',
                )
              }
            >
              Usar plan Equilibrado
            </button>
            <WorkingAt work={working} at="balanced" />
          </div>
        </div>
      )}
      {stats?.is_laptop && (
        <div className="notice warn mb">
          Portatil detectado: los perfiles solo modifican los valores con cargador conectado. Los
          valores de bateria y los limites termicos del fabricante no se tocan.
        </div>
      )}

      <PowerCards stats={stats} />

      <PresetsCard
        busy={busy}
        working={working}
        onPreset={(id, name) =>
          change(
            { at: 'preset:' + id, label: 'Activando...' },
            () => api.applyPreset(id),
            name + ' activado',
          )
        }
      />

      <div className="grid g2-fixed mt">
        <PlansCard
          plans={plans}
          busy={busy}
          working={working}
          onActivate={(p) =>
            change(
              { at: 'plan:' + p.guid, label: 'Activando...' },
              () => api.setPlan(p.guid),
              'Plan ' + p.name + ' activado',
            )
          }
          onDelete={setDeleting}
        />
        <CustomPlanCard
          busy={busy}
          working={working}
          onCreate={(name, min, max, boost) =>
            change(
              { at: 'create', label: 'Creando plan...' },
              () => api.createPlan(name, min, max, boost),
              'Plan creado',
            )
          }
        />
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
