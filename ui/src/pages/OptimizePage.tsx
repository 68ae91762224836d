// The guided path: one analysis of the hardware and of Windows, the tweaks not yet applied with
// the recommended ones ticked, one confirmed apply (after an optional restore point) and a
// results table from which each applied tweak can be undone.
import { useEffect, useRef, useState } from 'react';
import { Card, ConfirmModal, CpuAdviceCard } from '../components';
import { Working } from '../components/Working';
import { api } from '../lib/api';
import { errorText } from '../lib/bridge';
import { useToast } from '../lib/toast';
import { uniqueById } from '../lib/tuning';
import type { ApplyResult, SystemAnalysis } from '../lib/types';
import { Findings, HogsCard } from './optimize/Findings';
import { HardwareCards } from './optimize/HardwareCards';
import { RecommendationsCard } from './optimize/RecommendationsCard';
import { RESTORED, ResultsCard } from './optimize/ResultsCard';
import { StepStrip } from './optimize/StepStrip';

export { optimizeSteps } from './optimize/StepStrip';

// The pause between the first two steps of an analysis.
export const REVIEW_STEP_MS = 250;
export const RESTORE_POINT_REASON = 'Optimize My PC';
export function OptimizePage() {
  const toast = useToast();
  const [step, setStep] = useState(0);
  const [analysis, setAnalysis] = useState<SystemAnalysis | null>(null);
  const [selection, setSelection] = useState<string[]>([]);
  const [results, setResults] = useState<ApplyResult[] | null>(null);
  const [busy, setBusy] = useState(false);
  // The result row whose restore is in flight: every row's button waits for it.
  const [restoring, setRestoring] = useState<number | null>(null);
  // What the apply is doing now, shown beside its button.
  const [phase, setPhase] = useState<string | null>(null);
  const [dialog, setDialog] = useState(false);
  const [wantPoint, setWantPoint] = useState(true);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  // A start-up name in two scopes gives two rows of one id: it is listed, counted and sent once.
  const available = uniqueById((analysis?.tweaks ?? []).filter((t) => !t.applied));
  const chosen = new Set(selection);
  const selected = available.filter((t) => chosen.has(t.id));
  const availableIds = new Set(available.map((t) => t.id));
  const toApply = selection.filter((id) => availableIds.has(id));

  const analyse = async () => {
    setBusy(true);
    setResults(null);
    setStep(1);
    timer.current = setTimeout(() => setStep((s) => (s === 1 ? 2 : s)), REVIEW_STEP_MS);
    try {
      const a = await api.analyze();
      setAnalysis(a);
      setSelection(
        uniqueById(a.tweaks.filter((t) => t.recommended && !t.applied)).map((t) => t.id),
      );
      setStep(5);
    } catch (e) {
      toast.err(e);
      setStep(0);
    } finally {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      setBusy(false);
    }
  };

  // Another analysis after a change: it replaces the analysis and keeps the selection.
  const refresh = () =>
    api.analyze().then(
      (a) => setAnalysis(a),
      (e) => toast.err(e),
    );

  const apply = async () => {
    const ids = toApply;
    setDialog(false);
    setBusy(true);
    setStep(6);
    try {
      if (wantPoint) {
        setPhase('Creando punto de restauracion...');
        try {
          await api.restorePoint(RESTORE_POINT_REASON);
          toast.ok('Punto de restauracion de Windows creado');
        } catch (e) {
          toast.err(
            'Punto de restauracion no creado: ' +
              errorText(e) +
              '. Se continua con el respaldo propio de cada cambio.',
          );
        }
      }
      let done: ApplyResult[];
      setPhase('Aplicando ' + ids.length + ' cambio(s)...');
      try {
        done = await api.applyMany(ids);
      } catch (e) {
        toast.err(e);
        return;
      }
      setResults(done);
      setStep(7);
      setPhase('Analizando el sistema...');
      await refresh();
    } finally {
      setPhase(null);
      setBusy(false);
    }
  };

  const restoreRow = async (index: number, id: string) => {
    setRestoring(index);
    try {
      const text = await api.restoreTweak(id);
      toast.ok(String(text));
      setResults((rows) =>
        rows ? rows.map((r, i) => (i === index ? { ...r, message: RESTORED } : r)) : rows,
      );
    } catch (e) {
      toast.err(e);
      return;
    } finally {
      setRestoring(null);
    }
    await refresh();
  };

  const toggle = (id: string) =>
    setSelection((list) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]));

  return (
    <div className="stack optimize">
      <StepStrip step={step} />

      {step === 0 && (
        <Card>
          <div className="hero">
            <button type="button" className="btn-hero" disabled={busy} onClick={analyse}>
              OPTIMIZE MY PC
            </button>
            <p>
              Se analiza el hardware y la configuracion de Windows. Ningun cambio se aplica sin tu
              seleccion explicita. No se desactivan Defender, firewall, actualizaciones de seguridad
              ni servicios esenciales, y no se tocan archivos de instalacion del juego ni el
              anticheat.
            </p>
          </div>
        </Card>
      )}

      {busy && step < 5 && (
        <Card>
          <Working label="Analizando el sistema..." />
        </Card>
      )}

      {analysis && step >= 5 && (
        <>
          {analysis.hardware && <HardwareCards hw={analysis.hardware} />}
          <CpuAdviceCard advice={analysis.cpu} />
          <Findings findings={analysis.findings} />
          {analysis.hogs.length > 0 && <HogsCard hogs={analysis.hogs} />}
          {results && (
            <ResultsCard
              results={results}
              disabled={busy || restoring !== null}
              restoring={restoring}
              onRestore={restoreRow}
            />
          )}
          <RecommendationsCard
            available={available}
            chosen={chosen}
            selectedCount={selected.length}
            wantPoint={wantPoint}
            onWantPoint={setWantPoint}
            busy={busy}
            working={phase}
            canApply={!busy && restoring === null && selected.length > 0}
            onAnalyse={analyse}
            onApply={() => setDialog(true)}
            onToggle={toggle}
          />
        </>
      )}

      {dialog && (
        <ConfirmModal
          title={'Aplicar ' + selected.length + ' cambios'}
          confirmText="Aplicar"
          onConfirm={apply}
          onCancel={() => setDialog(false)}
        >
          <ul>
            {selected.map((t) => (
              <li key={t.id}>
                {t.title +
                  (t.admin ? ' (pedira permisos de administrador)' : '') +
                  (t.reboot ? ' (requiere reinicio)' : '')}
              </li>
            ))}
          </ul>
          Se guarda una copia del valor anterior de cada ajuste para poder restaurarlo
          individualmente o en bloque desde Seguridad.
        </ConfirmModal>
      )}
    </div>
  );
}
