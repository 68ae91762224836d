// The busiest processes: the poller, the table and the two actions on a process name.
import { useEffect, useState } from 'react';
import { Badge } from '../../components';
import { api } from '../../lib/api';
import { classify, fmt } from '../../lib/format';
import type { ProcessGroup } from '../../lib/types';

export const PROCESS_POLL_MS = 3000;
export const PROCESS_ROWS = 25;

// The engine's process list, asked for at once and then every three seconds; a failed call
// keeps the previous list.
export function useProcesses(): ProcessGroup[] {
  const [procs, setProcs] = useState<ProcessGroup[]>([]);
  useEffect(() => {
    let alive = true;
    const poll = () =>
      api.processes().then(
        (list) => {
          if (alive && Array.isArray(list)) setProcs(list);
        },
        () => {},
      );
    void poll();
    const timer = setInterval(poll, PROCESS_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);
  return procs;
}

export interface ProcessTableProps {
  procs: ProcessGroup[];
  sort: 'cpu' | 'mem';
  onClose: (name: string) => void;
  onPriority?: (name: string) => void;
}

const cpuOf = (p: ProcessGroup) =>
  typeof p.cpu === 'number' && Number.isFinite(p.cpu) ? p.cpu : 0;

function TypeBadge({ cls }: { cls: ProcessGroup['class'] }) {
  if (cls === 'protected') return <Badge>Protegido</Badge>;
  if (cls === 'background') return <Badge kind="info">Segundo plano</Badge>;
  return <Badge>App</Badge>;
}

export function ProcessTable({ procs, sort, onClose, onPriority }: ProcessTableProps) {
  const rows = [...procs]
    .sort((a, b) => (sort === 'cpu' ? cpuOf(b) - cpuOf(a) : b.mem_mb - a.mem_mb))
    .slice(0, PROCESS_ROWS);
  return (
    <div className="table-wrap">
      <table className="procs">
        <thead>
          <tr>
            <th>Proceso</th>
            <th>Inst.</th>
            <th>CPU</th>
            <th>RAM</th>
            <th>Tipo</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {rows.map((p) => (
            <tr key={p.name}>
              <td>{p.name}</td>
              <td className="muted">{p.count}</td>
              <td className={classify(p.cpu, 15, 40)}>{fmt(p.cpu, 1, '%')}</td>
              <td>{p.mem_mb + ' MB'}</td>
              <td>
                <TypeBadge cls={p.class} />
              </td>
              <td className="actions">
                {p.can_close && (
                  <div className="row">
                    {onPriority && (
                      <button type="button" className="btn sm" onClick={() => onPriority(p.name)}>
                        Prioridad baja
                      </button>
                    )}
                    <button type="button" className="btn sm danger" onClick={() => onClose(p.name)}>
                      Cerrar
                    </button>
                  </div>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
