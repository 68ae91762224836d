// The guided path: one analysis of the hardware and of Windows, the tweaks not yet applied with
// the recommended ones ticked, one confirmed apply (after an optional restore point) and a
// results table from which each applied tweak can be undone.
import { useEffect, useRef, useState } from 'react';
import { Badge, Card, ConfirmModal, CpuAdviceCard, TweakCard } from '../components';
import { api } from '../lib/api';
import { errorText } from '../lib/bridge';
import { fmt, mbToGb } from '../lib/format';
import { useToast } from '../lib/toast';
import { uniqueById } from '../lib/tuning';
import type { ApplyResult, HardwareInfo, SystemAnalysis, SystemFinding } from '../lib/types';

export const optimizeSteps = [
  'Analizar hardware',
  'Revisar sistema',
  'Detectar oportunidades',
  'Recomendaciones',
  'Seleccionar',
  'Aplicar',
  'Resultados',
  'Restaurar',
];

// The pause between the first two steps of an analysis.
export const REVIEW_STEP_MS = 250;
export const RESTORE_POINT_REASON = 'Optimize My PC';
const RESTORED = 'Restaurado';

const severityKind = (severity: string) =>
  severity === 'high' ? 'crit' : severity === 'medium' ? 'warn' : 'info';

export function OptimizePage() {
  const toast = useToast();
  const [step, setStep] = useState(0);
  const [analysis, setAnalysis] = useState<SystemAnalysis | null>(null);
  const [selection, setSelection] = useState<string[]>([]);
  const [results, setResults] = useState<ApplyResult[] | null>(null);
  const [busy, setBusy] = useState(false);
  // A result row's restore in flight: every row's button waits for it.
  const [restoring, setRestoring] = useState(false);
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
      try {
        done = await api.applyMany(ids);
      } catch (e) {
        toast.err(e);
        return;
      }
      setResults(done);
      setStep(7);
      await refresh();
    } finally {
      setBusy(false);
    }
  };

  const restoreRow = async (index: number, id: string) => {
    setRestoring(true);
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
      setRestoring(false);
    }
    await refresh();
  };

  const toggle = (id: string) =>
    setSelection((list) => (list.includes(id) ? list.filter((x) => x !== id) : [...list, id]));

  return (
    <div className="stack optimize">
      <div className="steps">
        {optimizeSteps.map((name, i) => {
          const pos = i + 1;
          const cls =
            pos === optimizeSteps.length
              ? 'step'
              : pos < step
                ? 'step done'
                : pos === step
                  ? 'step cur'
                  : 'step';
          return (
            <span key={name} className={cls}>
              {pos + '. ' + name}
            </span>
          );
        })}
      </div>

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
          <div className="muted">Analizando el sistema...</div>
        </Card>
      )}

      {analysis && step >= 5 && (
        <>
          {analysis.hardware && <HardwareCards hw={analysis.hardware} />}
          <CpuAdviceCard advice={analysis.cpu} />
          <Findings findings={analysis.findings} />
          {analysis.hogs.length > 0 && (
            <Card
              title={
                'Procesos con alto consumo (cierralos manualmente desde CPU \u00b7 GPU \u00b7 RAM si no los necesitas)'
              }
            >
              <div className="row">
                {analysis.hogs.map((p, i) => (
                  <Badge key={i}>
                    {p.name + ' \u00b7 ' + p.mem_mb + ' MB \u00b7 ' + fmt(p.cpu, 1) + '% CPU'}
                  </Badge>
                ))}
              </div>
            </Card>
          )}
          {results && (
            <Card
              title="Resultados"
              right={
                <span className="small muted">
                  Mide el impacto real en Benchmark: no se atribuyen mejoras sin probarlas
                </span>
              }
            >
              <table className="results">
                <thead>
                  <tr>
                    <th>Optimizacion</th>
                    <th>Estado</th>
                    <th>Detalle</th>
                    <th></th>
                  </tr>
                </thead>
                <tbody>
                  {results.map((r, i) => (
                    <tr key={i}>
                      <td className="mono">{r.id}</td>
                      <td>
                        {r.ok ? (
                          <Badge kind="ok">Aplicado</Badge>
                        ) : (
                          <Badge kind="crit">Error</Badge>
                        )}
                      </td>
                      <td className="small">{r.message}</td>
                      <td className="actions">
                        {r.ok && r.message !== RESTORED && (
                          <button
                            type="button"
                            className="btn sm"
                            disabled={busy || restoring}
                            onClick={() => restoreRow(i, r.id)}
                          >
                            Restaurar
                          </button>
                        )}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </Card>
          )}
          <Card
            title={
              'Recomendaciones (' +
              available.length +
              ' disponibles \u00b7 ' +
              selected.length +
              ' seleccionadas)'
            }
            right={
              <span className="row">
                <label className="small">
                  <input
                    type="checkbox"
                    checked={wantPoint}
                    onChange={(e) => setWantPoint(e.target.checked)}
                  />
                  {' Crear punto de restauracion'}
                </label>
                <button type="button" className="btn sm" disabled={busy} onClick={analyse}>
                  Reanalizar
                </button>
                <button
                  type="button"
                  className="btn primary"
                  disabled={busy || restoring || selected.length === 0}
                  onClick={() => setDialog(true)}
                >
                  {'Aplicar seleccionadas (' + selected.length + ')'}
                </button>
              </span>
            }
          >
            {available.length === 0 ? (
              <div className="muted">Todas las optimizaciones del catalogo ya estan aplicadas.</div>
            ) : (
              <div className="stack">
                {available.map((t) => (
                  <TweakCard
                    key={t.id}
                    t={t}
                    selected={chosen.has(t.id)}
                    onToggle={() => toggle(t.id)}
                  />
                ))}
              </div>
            )}
          </Card>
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

function HardwareCards({ hw }: { hw: HardwareInfo }) {
  return (
    <div className="grid g4">
      <Card title="CPU">
        <b>{hw.cpu.name}</b>
        <div className="small muted">
          {hw.cpu.cores +
            ' nucleos / ' +
            hw.cpu.threads +
            ' hilos \u00b7 ' +
            hw.cpu.max_mhz +
            ' MHz'}
        </div>
      </Card>
      <Card title="GPU">
        <div className="stack">
          {hw.gpus.map((g, i) => (
            <div key={i}>
              <b>{g.name}</b>
              <div className="small muted">
                {(g.vram_mb ? mbToGb(g.vram_mb) + ' GB VRAM \u00b7 ' : '') + 'driver ' + g.driver}
              </div>
            </div>
          ))}
        </div>
      </Card>
      <Card title="Memoria">
        <b>{mbToGb(hw.ram_total_mb) + ' GB'}</b>
        <div className="small muted">
          {hw.ram_modules
            .map((m) => mbToGb(m.capacity_mb) + ' GB @ ' + m.speed_mhz + ' MHz')
            .join(' \u00b7 ')}
        </div>
      </Card>
      <Card title="Sistema">
        <b>{hw.os}</b>
        <div className="small muted">
          {'Build ' +
            hw.os_build +
            ' \u00b7 ' +
            (hw.board_vendor ?? '') +
            ' ' +
            (hw.board_model ?? '') +
            ' ' +
            (hw.is_laptop ? '\u00b7 Portatil' : '')}
        </div>
      </Card>
    </div>
  );
}

function Findings({ findings }: { findings: SystemFinding[] }) {
  return (
    <Card title={'Diagnostico (' + findings.length + ')'}>
      {findings.length === 0 ? (
        <div className="small muted">No se detectaron problemas con los datos disponibles.</div>
      ) : (
        findings.map((f, i) => (
          <div key={i} className="check">
            <Badge kind={severityKind(f.severity)}>{f.severity}</Badge>
            <div>
              <b>{f.title}</b>
              <div className="small muted">{f.detail}</div>
            </div>
          </div>
        ))
      )}
    </Card>
  );
}
