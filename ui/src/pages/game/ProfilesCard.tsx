// The game profiles: one card each, the chosen one marked, with apply and restore.
import { Badge, Card } from '../../components';
import { Working } from '../../components/Working';
import type { WarzoneProfile } from './optimizer';

export interface ProfilesCardProps {
  profiles: WarzoneProfile[] | null;
  selected: string;
  onSelect: (id: string) => void;
  applying: boolean;
  restoring: boolean;
  onApply: () => void;
  onRestore: () => void;
}

export function ProfilesCard({
  profiles,
  selected,
  onSelect,
  applying,
  restoring,
  onApply,
  onRestore,
}: ProfilesCardProps) {
  const upper = selected.toUpperCase();
  return (
    <Card
      title="Perfiles de optimizacion"
      right={
        <span className="row">
          {applying && <Working label="Aplicando perfil..." />}
          {restoring && <Working label="Restaurando plan..." />}
          <button type="button" className="btn" disabled={restoring} onClick={onRestore}>
            Restaurar plan anterior
          </button>
          <button type="button" className="btn primary" disabled={applying} onClick={onApply}>
            {'Aplicar ' + upper}
          </button>
        </span>
      }
    >
      {profiles && (
        <div className="grid g3">
          {profiles.map((pr) => (
            <div
              key={pr.id}
              className={pr.id === selected ? 'card profile pick active' : 'card profile pick'}
              onClick={() => onSelect(pr.id)}
            >
              {/* The card takes the click; its name is the button that Tab reaches. */}
              <button type="button" className="link profile-name" aria-pressed={pr.id === selected}>
                {pr.name}
              </button>{' '}
              {pr.id === selected && <Badge kind="ok">Seleccionado</Badge>}
              <div className="small muted">{pr.description}</div>
              <ul>
                {pr.tips.map((t) => (
                  <li key={t}>{t}</li>
                ))}
              </ul>
            </div>
          ))}
        </div>
      )}
      <div className="notice">
        Seguro para el anticheat: solo se usan funciones de Windows (plan de energia, prioridad del
        proceso). No se modifican archivos de instalacion del juego ni se inyecta nada en el
        proceso.
      </div>
    </Card>
  );
}
