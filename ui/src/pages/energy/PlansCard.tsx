// Every Windows power plan: the active one marked, the others with activate and, for the
// application's own plans, delete.
import { Badge, Card, ErrorNotice, Loading, RefreshButton } from '../../components';
import { WorkingAt, type Work } from '../../components/Working';
import type { PowerPlan } from '../../lib/types';
import type { CommandData } from '../../lib/useCommandData';

// Plans the application creates, under its name now or its former one.
const ownPlan = (name: string) => name.startsWith('Vantrel') || name.startsWith('QuellVane');

export interface PlansCardProps {
  plans: CommandData<PowerPlan[]>;
  busy: boolean;
  working: Work | null;
  onActivate: (plan: PowerPlan) => void;
  onDelete: (plan: PowerPlan) => void;
}

export function PlansCard({ plans, busy, working, onActivate, onDelete }: PlansCardProps) {
  return (
    <Card title="Planes de energia de Windows" right={<RefreshButton onClick={plans.reload} />}>
      {plans.error ? (
        <ErrorNotice error={plans.error} />
      ) : plans.data == null ? (
        <Loading />
      ) : (
        <table className="plans">
          <thead>
            <tr>
              <th>Plan</th>
              <th>Estado</th>
              <th></th>
            </tr>
          </thead>
          <tbody>
            {plans.data.map((p, i) => (
              <tr key={p.guid + i}>
                <td>
                  {p.name}
                  <div className="mono muted">{p.guid}</div>
                </td>
                <td>{p.active && <Badge kind="ok">Activo</Badge>}</td>
                <td className="actions">
                  {!p.active && (
                    <div className="row">
                      <button
                        type="button"
                        className="btn sm"
                        disabled={busy}
                        onClick={() => onActivate(p)}
                      >
                        Activar
                      </button>
                      {ownPlan(p.name) && (
                        <button
                          type="button"
                          className="btn sm danger"
                          disabled={busy}
                          onClick={() => onDelete(p)}
                        >
                          Eliminar
                        </button>
                      )}
                      <WorkingAt work={working} at={'plan:' + p.guid} />
                    </div>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Card>
  );
}
