// The in-game graphics advice for the chosen profile.
import { Card, ErrorNotice, Loading } from '../../components';
import type { CommandData } from '../../lib/useCommandData';
import type { GraphicsTip } from './optimizer';

export function GraphicsCard({
  graphics,
  selected,
  toSettings,
}: {
  graphics: CommandData<GraphicsTip[]>;
  selected: string;
  toSettings: () => void;
}) {
  const upper = selected.toUpperCase();
  return (
    <Card
      title={'Ajustes graficos recomendados · ' + upper}
      right={<span className="small muted">Orientativos, segun tu hardware</span>}
    >
      {graphics.loading ? (
        <Loading />
      ) : graphics.error ? (
        <ErrorNotice error={graphics.error} />
      ) : (
        <table>
          <thead>
            <tr>
              <th>Ajuste</th>
              <th>Valor</th>
              <th>Motivo</th>
            </tr>
          </thead>
          <tbody>
            {(graphics.data ?? []).map((t) => (
              <tr key={t.setting}>
                <td>{t.setting}</td>
                <td style={{ color: 'var(--neon)' }}>{t.value}</td>
                <td className="small muted">{t.reason}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="notice">
        Puedes cambiarlos en el menu del juego o aplicarlos directamente en la pestaña{' '}
        <a
          className="link"
          href="#configuracion"
          onClick={(e) => {
            e.preventDefault();
            toSettings();
          }}
        >
          Configuracion del juego
        </a>{' '}
        (con copia de seguridad).
      </div>
    </Card>
  );
}
