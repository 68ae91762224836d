// The one-line diagnosis of a running live capture (shown by the live FPS card).
import { Badge } from '../../components';
import type { LiveDiagnosis } from '../../lib/types';
import { limiterKind } from './logic';

export function LiveDiagnosisStrip({ d }: { d?: LiveDiagnosis | null }) {
  if (!d) return null;
  return (
    <div className="notice small live-diag">
      <div>
        <b>Que limita tus FPS:</b>{' '}
        <Badge kind={limiterKind(d.limiter_kind)}>{d.limiter_label}</Badge>{' '}
        <span className="muted">{'\u00b7 Tirones (30 s): '}</span>
        <b className={d.stutters > 2 ? 'warn' : undefined}>{d.stutters}</b>
        {d.last_cause != null && <span className="muted">{' \u00b7 ultimo: ' + d.last_cause}</span>}
        {d.composed && (
          <>
            {' '}
            <Badge kind="warn">Modo Composed</Badge>
          </>
        )}
      </div>
      <div className="muted">{d.limiter_detail}</div>
    </div>
  );
}
