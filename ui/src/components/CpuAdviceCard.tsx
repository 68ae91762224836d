// Advice for the processor: its class, a summary and one line per check.
import { useEffect, useState } from 'react';
import { api } from '../lib/api';
import { useToast } from '../lib/toast';
import type { CpuAdvice } from '../lib/types';
import { Badge } from './Badge';
import { Card } from './Card';

export interface CpuAdviceCardProps {
  // The advice to show; without one the card asks for it once.
  advice?: CpuAdvice | null;
}

export function CpuAdviceCard({ advice }: CpuAdviceCardProps) {
  const toast = useToast();
  const [own, setOwn] = useState<CpuAdvice | null>(null);
  const given = advice != null;

  useEffect(() => {
    if (given) return;
    let alive = true;
    // A failed call leaves the card waiting.
    api.cpuAdvice().then(
      (a) => alive && setOwn(a),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [given]);

  const shown = given ? advice : own;
  if (!shown) {
    return (
      <Card title="Ajustes segun tu procesador">
        <div className="small muted">Analizando procesador...</div>
      </Card>
    );
  }
  const problems = shown.checks.filter((c) => c.ok === false).length;
  return (
    <Card
      title={'Ajustes segun tu procesador \u00b7 ' + shown.label}
      right={
        problems > 0 ? (
          <Badge kind="crit">{problems + ' problema(s)'}</Badge>
        ) : (
          <Badge kind="ok">Correcto</Badge>
        )
      }
    >
      <div className="small">
        <div className="muted">{shown.cpu_name}</div>
        <p>{shown.summary}</p>
        {shown.checks.map((c, i) => (
          <div key={i} className="check">
            {c.ok === true ? (
              <Badge kind="ok">OK</Badge>
            ) : c.ok === false ? (
              <Badge kind="crit">Revisar</Badge>
            ) : (
              <Badge>?</Badge>
            )}
            <div className="stack">
              <div>
                <b>{c.name}</b> <span className="muted">{c.detail}</span>
              </div>
              {c.action_url && (
                <div>
                  <button
                    type="button"
                    className="btn sm"
                    onClick={() => api.openUrl(c.action_url!).catch(toast.err)}
                  >
                    Abrir descarga oficial
                  </button>
                </div>
              )}
            </div>
          </div>
        ))}
      </div>
    </Card>
  );
}
