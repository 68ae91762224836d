// The engine's recommendations for the chosen preset, one tick box per row.
import { Card, Loading } from '../../components';
import type { ConfigPreset, ConfigRecommendation } from './settings';

export interface RecommendCardProps {
  presets: ConfigPreset[];
  preset: string;
  onPreset: (id: string) => void;
  recs: ConfigRecommendation[] | null;
  ticked: Set<string>;
  onToggle: (uid: string) => void;
}

export function RecommendCard({
  presets,
  preset,
  onPreset,
  recs,
  ticked,
  onToggle,
}: RecommendCardProps) {
  const selectedPreset = presets.find((p) => p.id === preset);
  return (
    <Card
      title="Recomendacion automatica"
      right={
        <span className="row tabs-inline">
          {presets.map((p) => (
            <button
              key={p.id}
              type="button"
              className={p.id === preset ? 'tab active' : 'tab'}
              title={p.desc}
              onClick={() => onPreset(p.id)}
            >
              {p.name}
            </button>
          ))}
        </span>
      }
    >
      <p className="small muted">{selectedPreset?.desc}</p>
      {recs === null ? (
        <Loading />
      ) : recs.length === 0 ? (
        <p className="small ok">Tu configuracion ya coincide con este perfil.</p>
      ) : (
        <div className="table-wrap">
          <table>
            <thead>
              <tr>
                <th />
                <th>Ajuste</th>
                <th>Actual</th>
                <th>Nuevo</th>
                <th>Motivo</th>
              </tr>
            </thead>
            <tbody>
              {recs.map((r) => (
                <tr key={r.uid}>
                  <td>
                    <input
                      type="checkbox"
                      aria-label={'Aplicar ' + r.uid}
                      checked={ticked.has(r.uid)}
                      onChange={() => onToggle(r.uid)}
                    />
                  </td>
                  <td>
                    {r.desc || r.uid}
                    <div className="small muted mono">{r.uid}</div>
                  </td>
                  <td className="muted">{r.from}</td>
                  <td className="ok">{r.to}</td>
                  <td className="small muted">{r.why}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </Card>
  );
}
