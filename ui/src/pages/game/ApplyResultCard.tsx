// What the last profile apply did, with the background applications it suggests closing.
import { Card } from '../../components';
import type { ProfileApplyResult } from './optimizer';

export function ApplyResultCard({
  result,
  onClose,
}: {
  result: ProfileApplyResult;
  onClose: (name: string) => void;
}) {
  return (
    <Card title={'Resultado: ' + result.profile}>
      <div>
        Plan de energia: <span className="muted">{result.previous_plan}</span> →{' '}
        <b style={{ color: 'var(--neon)' }}>{result.active_plan}</b>
      </div>
      <div>{'Prioridad aplicada a ' + result.priority_applied + ' proceso(s) del juego.'}</div>
      {result.notes.map((n) => (
        <div key={n} className="warn">
          {n}
        </div>
      ))}
      {result.suggested_close.length > 0 && (
        <>
          <b>Apps en segundo plano que podrias cerrar (opcional):</b>
          <div className="row">
            {result.suggested_close.map((g) => (
              <button
                key={g.name}
                type="button"
                className="btn sm danger"
                onClick={() => onClose(g.name)}
              >
                {'Cerrar ' + g.name + ' (' + g.mem_mb + ' MB)'}
              </button>
            ))}
          </div>
        </>
      )}
    </Card>
  );
}
