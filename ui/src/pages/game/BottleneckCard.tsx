// The bottleneck verdict over the last minutes of samples.
import { Badge, Card } from '../../components';
import { fmt } from '../../lib/format';
import type { BottleneckReport } from './optimizer';

export function BottleneckCard({
  report: r,
  onAnalyse,
}: {
  report: BottleneckReport | null;
  onAnalyse: () => void;
}) {
  return (
    <Card
      title="Cuellos de botella, CPU/GPU y estabilidad"
      right={
        <button type="button" className="btn sm primary" onClick={onAnalyse}>
          Analizar ultimos minutos
        </button>
      }
    >
      {!r ? (
        <div className="small muted">
          Juega unos minutos y pulsa Analizar. Se usan las muestras reales de los ultimos 10 minutos
          como maximo (solo las tomadas con el juego abierto, si hay suficientes).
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
            Para estabilidad de FPS y frametime (1% / 0.1% lows) inicia &quot;FPS en vivo&quot; y
            haz una captura en Benchmark: los frames se guardan solos.
          </div>
        </>
      )}
    </Card>
  );
}
