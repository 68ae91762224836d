// The application's three plan presets, each with its activate button.
import { Card } from '../../components';
import { WorkingAt, type Work } from '../../components/Working';

export const energyPresets = [
  {
    id: 'maximum',
    name: 'Maximum Performance',
    desc: 'CPU al 100% minimo, boost agresivo, sin ahorro PCIe. Mas consumo y temperatura.',
  },
  {
    id: 'balanced',
    name: 'Balanced Gaming',
    desc: 'Minimo de CPU 20%, boost agresivo, ahorro PCIe moderado.',
  },
  {
    id: 'efficient',
    name: 'Energy Efficient',
    desc: 'Boost eficiente y ahorro PCIe maximo. Menos consumo con buen rendimiento.',
  },
];

export function PresetsCard({
  busy,
  working,
  onPreset,
}: {
  busy: boolean;
  working: Work | null;
  onPreset: (id: string, name: string) => void;
}) {
  return (
    <Card title="Perfiles" className="mt">
      <div className="grid g3-fixed">
        {energyPresets.map((p) => (
          <div key={p.id} className="card profile">
            <div className="stack">
              <b>{p.name}</b>
              <div className="small muted">{p.desc}</div>
              <div className="row">
                <button
                  type="button"
                  className="btn sm primary"
                  disabled={busy}
                  onClick={() => onPreset(p.id, p.name)}
                >
                  Activar
                </button>
                <WorkingAt work={working} at={'preset:' + p.id} />
              </div>
            </div>
          </div>
        ))}
      </div>
      <div className="notice mt">
        Cada cambio guarda el plan anterior. Puedes volver a el desde la seccion Seguridad
        (Restaurar) o seleccionando el plan en la lista.
      </div>
    </Card>
  );
}
