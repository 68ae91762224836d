// The analysis's graded findings and the processes that use the most.
import { Badge, Card } from '../../components';
import { fmt } from '../../lib/format';
import type { ProcessGroup, SystemFinding } from '../../lib/types';

const severityKind = (severity: string) =>
  severity === 'high' ? 'crit' : severity === 'medium' ? 'warn' : 'info';

export function Findings({ findings }: { findings: SystemFinding[] }) {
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

export function HogsCard({ hogs }: { hogs: ProcessGroup[] }) {
  return (
    <Card
      title={
        'Procesos con alto consumo (cierralos manualmente desde CPU \u00b7 GPU \u00b7 RAM si no los necesitas)'
      }
    >
      <div className="row">
        {hogs.map((p, i) => (
          <Badge key={i}>
            {p.name + ' \u00b7 ' + p.mem_mb + ' MB \u00b7 ' + fmt(p.cpu, 1) + '% CPU'}
          </Badge>
        ))}
      </div>
    </Card>
  );
}
