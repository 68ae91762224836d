// The game page's optimiser tab: the installation, the automatic mode, the live video memory,
// the live frame-rate card, the profiles with apply and restore, graphics advice and the
// bottleneck report.
import { useState } from 'react';
import { ConfirmModal, CpuAdviceCard } from '../../components';
import { api } from '../../lib/api';
import { useSnapshot } from '../../lib/snapshot';
import { useToast } from '../../lib/toast';
import { useCommandData } from '../../lib/useCommandData';
import { ApplyResultCard } from './ApplyResultCard';
import { AutoBoostCard } from './AutoBoostCard';
import { BottleneckCard } from './BottleneckCard';
import { FpsLiveCard } from './FpsLiveCard';
import { GraphicsCard } from './GraphicsCard';
import { InstallCard } from './InstallCard';
import type {
  AutoState,
  BottleneckReport,
  GameInstall,
  GraphicsTip,
  OptimizerState,
  ProfileApplyResult,
  WarzoneProfile,
} from './optimizer';
import { ProfilesCard } from './ProfilesCard';
import { VramCard } from './VramCard';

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
  return (
    <div className="grid">
      <div className="grid g3">
        <InstallCard install={install} running={latest?.game_running ?? false} />
        <AutoBoostCard auto={s.auto} selected={s.selected} onChange={(on) => void changeAuto(on)} />
        <VramCard gpu={latest?.gpu ?? null} />
      </div>
      <div className="grid g2">
        <FpsLiveCard />
        <CpuAdviceCard />
      </div>
      <ProfilesCard
        profiles={profiles.data}
        selected={s.selected}
        onSelect={(id) => {
          s.chosen.current = true;
          s.setSelected(id);
        }}
        applying={applying}
        restoring={restoring}
        onApply={() => void apply()}
        onRestore={() => void restore()}
      />
      {s.result && <ApplyResultCard result={s.result} onClose={setClosing} />}
      <div className="grid g2">
        <GraphicsCard graphics={graphics} selected={s.selected} toSettings={toSettings} />
        <BottleneckCard report={s.report} onAnalyse={() => void analyse()} />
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
    </div>
  );
}
