// The official driver pages of the machine's vendors.
import { Card } from '../../components';
import type { DriverSource } from '../../lib/drivers';

export function SourcesCard({
  sources,
  onOpen,
}: {
  sources: DriverSource[] | null;
  onOpen: (url: string) => void;
}) {
  return (
    <Card title="Fuentes oficiales">
      <div className="stack">
        {(sources ?? []).map((s, i) => (
          <div className="row spread" key={i}>
            <div>
              <b>{s.name}</b>
              <div className="muted small">{s.note}</div>
            </div>
            <button type="button" className="btn sm" onClick={() => onOpen(s.url)}>
              Abrir
            </button>
          </div>
        ))}
      </div>
    </Card>
  );
}
