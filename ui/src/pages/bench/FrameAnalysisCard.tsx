// The frame diagnosis of one stored run.
import { Badge, Card } from '../../components';
import { DASH, fmt } from '../../lib/format';
import type { Analysis, CauseCounts } from '../../lib/types';
import { causeBadge, causeLabels, stutterKind } from './logic';

const causeOrder: (keyof CauseCounts)[] = ['gpu', 'cpu', 'wait', 'unknown'];

export function FrameAnalysisCard({ a, title }: { a: Analysis; title: string }) {
  const total = causeOrder.reduce((n, c) => n + (a.by_cause[c] ?? 0), 0);
  const lim = a.limiter;
  return (
    <Card
      title={title}
      right={
        <Badge kind={stutterKind(a.stutters_per_min)}>
          {a.stutter_count + ' tirones \u00b7 ' + a.stutters_per_min + '/min'}
        </Badge>
      }
    >
      <div className="grid g3">
        <div>
          <div className="muted small">Que limita los FPS</div>
          <div className="big">{lim.label}</div>
          <div className="muted small">
            {lim.gpu_busy_pct != null
              ? 'GPU ocupada ' + lim.gpu_busy_pct + '% del frame'
              : 'Sin GPU Busy'}
            {lim.cpu_busy_pct != null && ' \u00b7 CPU ' + lim.cpu_busy_pct + '%'}
          </div>
        </div>
        <div>
          <div className="muted small">Tope de FPS</div>
          {a.cap ? (
            <>
              <div className="big">{fmt(a.cap.fps, 0) + ' FPS'}</div>
              <div className="muted small">{a.cap.label}</div>
            </>
          ) : (
            <>
              <div className="big">Ninguno</div>
              <div className="muted small">Los FPS no van fijos en un valor</div>
            </>
          )}
        </div>
        <div>
          <div className="muted small">Causa de los tirones</div>
          {total === 0 ? (
            <div className="big ok">Sin tirones</div>
          ) : (
            causeOrder
              .filter((c) => (a.by_cause[c] ?? 0) > 0)
              .map((c) => (
                <div
                  key={c}
                  className="cause-row"
                  style={{ display: 'flex', alignItems: 'center', gap: 8 }}
                >
                  <span style={{ width: 110 }}>{causeLabels[c].label}</span>
                  <div className="bar" style={{ flex: 1 }}>
                    <div style={{ width: (a.by_cause[c] / total) * 100 + '%' }} />
                  </div>
                  <b style={{ width: 28, textAlign: 'right' }}>{a.by_cause[c]}</b>
                </div>
              ))
          )}
        </div>
      </div>
      {a.findings.map((f, i) => (
        <div key={i} className="finding">
          <Badge kind={f.level}>{f.certainty}</Badge> <b>{f.title}</b>{' '}
          <span className="muted">{f.detail}</span>
          {f.action ? <div className="finding-action">{'\u2192 ' + f.action}</div> : null}
        </div>
      ))}
      {a.worst.length > 0 && (
        <div className="table-wrap">
          <table>
            <thead>
              <tr>
                <th>Segundo</th>
                <th>Frame</th>
                <th>Normal</th>
                <th>Causa</th>
                <th>En ese momento</th>
              </tr>
            </thead>
            <tbody>
              {a.worst.map((s, i) => {
                const c = causeBadge(s.cause);
                return (
                  <tr key={i}>
                    <td>{fmt(s.t_s, 1, ' s')}</td>
                    <td className="crit">{fmt(s.ms, 1, ' ms')}</td>
                    <td className="muted">{fmt(s.expected_ms, 1, ' ms')}</td>
                    <td>
                      <Badge kind={c.kind}>{c.label}</Badge>
                    </td>
                    <td>
                      {s.context.length ? (
                        s.context.join(' \u00b7 ')
                      ) : (
                        <span className="muted">{DASH}</span>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      <div className="muted small footnote">
        {
          'Tiron = un frame que tarda al menos el doble de lo normal y 8 ms mas. Causa segun PresentMon: '
        }
        <b>GPU</b>
        {' (la GPU ocupada \u226575 % del frame), '}
        <b>CPU / juego</b>
        {' (el CPU preparando el frame \u226575 %) o '}
        <b>espera externa</b>
        {
          ' (ninguno ocupado: driver, Windows, disco o un programa de fondo). "Detectado" = comprobado con los datos; "Posible" = deducido por el patron.'
        }
        {!a.has_busy &&
          ' Esta prueba no tiene GPU Busy / CPU Busy (CSV antiguo o PresentMon 1.x): la causa de los tirones no se puede determinar.'}
      </div>
    </Card>
  );
}
