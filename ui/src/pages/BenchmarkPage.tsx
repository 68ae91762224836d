// Benchmark runs: record one while playing, keep the stored runs, attach a frame log, read a
// run's frame diagnosis and compare two runs.
import { useEffect, useState } from 'react';
import { Badge, Card, Dot, ErrorNotice, FileButton, Loading, RefreshButton } from '../components';
import { api } from '../lib/api';
import { dateTime, fmt } from '../lib/format';
import { useToast } from '../lib/toast';
import { useCommandData } from '../lib/useCommandData';
import type { BenchRun, BenchStatus } from '../lib/types';
import { CompareReport } from './bench/CompareReport';
import { FrameAnalysisCard } from './bench/FrameAnalysisCard';
import { changesBetween, defaultChoice } from './bench/logic';

export const BENCH_POLL_MS = 1000;

const withUnit = (v: number | null | undefined, unit: string) => {
  const t = fmt(v, 0);
  return t === '\u2014' ? t : t + unit;
};

export function BenchmarkPage() {
  const toast = useToast();
  const runs = useCommandData(() => api.benchList());
  const log = useCommandData(() => api.changeLog());
  const [label, setLabel] = useState('Antes de optimizar');
  const [status, setStatus] = useState<BenchStatus | null>(null);
  const [choiceA, setChoiceA] = useState<number | null>(null);
  const [choiceB, setChoiceB] = useState<number | null>(null);
  const [diagnosed, setDiagnosed] = useState<number | null>(null);
  const [starting, setStarting] = useState(false);

  useEffect(() => {
    let alive = true;
    const poll = () =>
      api.benchStatus().then(
        (s) => alive && setStatus(s),
        () => {},
      );
    poll();
    const every = setInterval(poll, BENCH_POLL_MS);
    return () => {
      alive = false;
      clearInterval(every);
    };
  }, []);

  useEffect(() => {
    const d = defaultChoice(runs.data, choiceA);
    if (d) {
      setChoiceA(d.a);
      setChoiceB(d.b);
    }
  }, [runs.data, choiceA]);

  const start = async () => {
    setStarting(true);
    try {
      await api.benchStart(label);
      toast.ok('Captura iniciada: juega o reproduce la misma escena');
    } catch (e) {
      toast.err(e);
    }
    setStarting(false);
  };
  const stop = async () => {
    try {
      await api.benchStop();
      toast.ok('Prueba guardada');
      runs.reload();
    } catch (e) {
      toast.err(e);
    }
  };
  const importCsv = async (id: number, file: File | undefined) => {
    if (!file) return;
    try {
      await api.benchImport(id, file);
      toast.ok('Frames importados');
      runs.reload();
    } catch (e) {
      toast.err(e);
    }
  };
  const remove = async (id: number) => {
    try {
      await api.benchDelete(id);
      runs.reload();
    } catch (e) {
      toast.err(e);
    }
  };

  const list = runs.data ?? [];
  const find = (id: number | null) => list.find((r) => r.id === id) ?? null;
  const diag = find(diagnosed);
  const a = find(choiceA);
  const b = find(choiceB);

  return (
    <>
      <div className="grid g2">
        <Card title={'1 \u00b7 Captura de metricas del sistema'}>
          <div className="muted">
            Registra CPU, GPU, temperaturas y potencia cada segundo mientras juegas. Repite la MISMA
            escena/partida antes y despues de optimizar para que la comparacion sea valida.
          </div>
          {status?.running ? (
            <div className="row bench-running">
              <Badge kind="ok">
                <Dot />
                {' Capturando "' +
                  status.label +
                  '" \u00b7 ' +
                  status.elapsed_s +
                  's \u00b7 ' +
                  status.samples +
                  ' muestras'}
              </Badge>
              <button type="button" className="btn primary" onClick={stop}>
                Detener y guardar
              </button>
            </div>
          ) : (
            <div className="row">
              <input
                className="input"
                aria-label="Nombre de la prueba"
                maxLength={60}
                value={label}
                onChange={(e) => setLabel(e.target.value)}
              />
              <button type="button" className="btn primary" disabled={starting} onClick={start}>
                Iniciar captura
              </button>
            </div>
          )}
        </Card>
        <Card title={'2 \u00b7 FPS, 1% / 0.1% low y frametime'}>
          <div>
            <b>Automatico:</b>
            {
              ' inicia "FPS en vivo" (seccion Warzone) antes de la captura y los frames de PresentMon se guardan en la prueba al detenerla.'
            }
          </div>
          <div>
            <b>Manual:</b>
            {' tambien puedes importar un CSV de PresentMon o CapFrameX en una prueba guardada.'}
          </div>
          <div>
            <b>Diagnostico:</b>
            {
              ' con 300 frames o mas, cada prueba dice que limito los FPS, si hubo un tope de FPS y la causa de cada tiron (GPU, CPU/juego o espera externa).'
            }
          </div>
          <div className="muted">
            Columnas reconocidas: MsBetweenPresents o FrameTime. El 0.1% low solo se calcula con
            1000 frames o mas. Sin CSV, la prueba no muestra FPS: no se estiman.
          </div>
        </Card>
      </div>

      <Card title="Pruebas guardadas" right={<RefreshButton onClick={runs.reload} />}>
        {runs.loading && !runs.data ? (
          <Loading />
        ) : runs.error ? (
          <ErrorNotice error={runs.error} />
        ) : list.length === 0 ? (
          <div className="small muted">Aun no hay pruebas.</div>
        ) : (
          <div className="table-wrap">
            <table className="runs">
              <thead>
                <tr>
                  <th>A</th>
                  <th>B</th>
                  <th>Prueba</th>
                  <th>Plan</th>
                  <th>Duracion</th>
                  <th>CPU / GPU</th>
                  <th>Temp CPU / GPU</th>
                  <th>FPS / 1% low</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {list.map((r: BenchRun) => (
                  <tr key={r.id} data-run={r.id}>
                    <td>
                      <input
                        type="radio"
                        name="bench-a"
                        aria-label={'A: ' + r.label}
                        checked={choiceA === r.id}
                        onChange={() => setChoiceA(r.id)}
                      />
                    </td>
                    <td>
                      <input
                        type="radio"
                        name="bench-b"
                        aria-label={'B: ' + r.label}
                        checked={choiceB === r.id}
                        onChange={() => setChoiceB(r.id)}
                      />
                    </td>
                    <td>
                      <b>{r.label}</b>
                      <div className="small muted">{dateTime(r.started_at)}</div>
                    </td>
                    <td className="small">{r.plan}</td>
                    <td>{(r.duration_s ?? 0) + 's'}</td>
                    <td>{withUnit(r.cpu_avg, '%') + ' / ' + withUnit(r.gpu_avg, '%')}</td>
                    <td>
                      {withUnit(r.cpu_temp_avg, '\u00b0') +
                        ' / ' +
                        withUnit(r.gpu_temp_avg, '\u00b0')}
                    </td>
                    <td>
                      {r.frames ? (
                        <span className="ok">
                          {fmt(r.frames.avg_fps, 1) + ' / ' + fmt(r.frames.low1_fps, 1)}
                        </span>
                      ) : (
                        <span className="muted">sin frames</span>
                      )}
                    </td>
                    <td>
                      <div className="row">
                        {r.analysis && (
                          <button
                            type="button"
                            className={diagnosed === r.id ? 'btn sm primary' : 'btn sm'}
                            onClick={() => setDiagnosed(diagnosed === r.id ? null : r.id)}
                          >
                            Diagnostico
                          </button>
                        )}
                        <FileButton
                          className="btn sm"
                          accept=".csv"
                          onFile={(file) => importCsv(r.id, file)}
                        >
                          Importar CSV
                        </FileButton>
                        <button
                          type="button"
                          className="btn sm danger"
                          onClick={() => remove(r.id)}
                        >
                          Borrar
                        </button>
                      </div>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </Card>

      {diag?.analysis && (
        <FrameAnalysisCard
          a={diag.analysis}
          title={'Diagnostico de frames: "' + diag.label + '"'}
        />
      )}
      {a && b && a.id !== b.id && (
        <CompareReport a={a} b={b} between={changesBetween(a, b, log.error ? null : log.data)} />
      )}
    </>
  );
}
