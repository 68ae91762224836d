// The form that creates a custom power plan.
import { useState } from 'react';
import { Card } from '../../components';
import { WorkingAt, type Work } from '../../components/Working';

export const boostModes = [
  { value: 0, label: 'Desactivado' },
  { value: 1, label: 'Activado' },
  { value: 2, label: 'Agresivo' },
  { value: 3, label: 'Eficiente' },
  { value: 4, label: 'Eficiente agresivo' },
];

// What a number field holds, as the engine gets it: an emptied field is 0.
const typed = (text: string) => {
  const v = Number(text);
  return Number.isFinite(v) ? v : 0;
};

export function CustomPlanCard({
  busy,
  working,
  onCreate,
}: {
  busy: boolean;
  working: Work | null;
  onCreate: (name: string, min: number, max: number, boost: number) => void;
}) {
  const [name, setName] = useState('Mi perfil');
  const [min, setMin] = useState('10');
  const [max, setMax] = useState('100');
  const [boost, setBoost] = useState(2);
  return (
    <Card title="Crear perfil personalizado">
      <div className="stack small">
        <label>
          {'Nombre '}
          <input
            type="text"
            maxLength={40}
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        <label>
          {'Estado minimo del procesador (%) '}
          <input
            type="number"
            min={0}
            max={100}
            value={min}
            onChange={(e) => setMin(e.target.value)}
          />
        </label>
        <label>
          {'Estado maximo del procesador (%) '}
          <input
            type="number"
            min={1}
            max={100}
            value={max}
            onChange={(e) => setMax(e.target.value)}
          />
        </label>
        <label>
          {'Modo boost '}
          <select value={boost} onChange={(e) => setBoost(Number(e.target.value))}>
            {boostModes.map((m) => (
              <option key={m.value} value={m.value}>
                {m.label}
              </option>
            ))}
          </select>
        </label>
        <div className="muted">
          Solo se ajustan valores con corriente alterna; los que tu hardware no soporte se ignoran.
        </div>
        <div className="row">
          <button
            type="button"
            className="btn primary"
            disabled={busy}
            onClick={() => onCreate(name, typed(min), typed(max), boost)}
          >
            Crear plan
          </button>
          <WorkingAt work={working} at="create" />
        </div>
      </div>
    </Card>
  );
}
