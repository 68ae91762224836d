// The explained view: the important settings by group, each with what it does, its advice, its
// control and the "Mas FPS" / "Mas calidad" shortcuts.
import { Badge, Card } from '../../components';
import { FpsImpactBadge, SettingControl } from './SettingControls';
import { gameSettingInfo, sameValue, settingGroups, type ConfigEntry } from './settings';

export interface ExplainedSettingsProps {
  entries: ConfigEntry[];
  shown: (e: ConfigEntry) => string;
  faster: Map<string, string>;
  quality: Map<string, string>;
  onEdit: (uid: string, value: string) => void;
  onUndo: (uid: string) => void;
}

export function ExplainedSettings({
  entries,
  shown,
  faster,
  quality,
  onEdit,
  onUndo,
}: ExplainedSettingsProps) {
  return (
    <>
      {settingGroups.map((group) => {
        const list = entries.filter(
          (e) => e.editable && e.idx === 0 && gameSettingInfo[e.key]?.group === group,
        );
        if (list.length === 0) return null;
        return (
          <Card key={group} title={group}>
            {list.map((e) => {
              const info = gameSettingInfo[e.key];
              const value = shown(e);
              const fast = faster.get(e.uid);
              const nice = quality.get(e.uid);
              const changed = !sameValue(value, e.value);
              return (
                <div key={e.uid} className="setting">
                  <div className="setting-text">
                    <b>{info.name}</b> <FpsImpactBadge fps={info.fps} />{' '}
                    {changed && <Badge kind="info">Cambiado (sin aplicar)</Badge>}
                    <div className="small muted">{info.what}</div>
                    <div className="small">
                      <span className="ok">Recomendado:</span> {info.tip}
                    </div>
                  </div>
                  <div className="setting-ctl">
                    <SettingControl entry={e} shown={value} onChange={(x) => onEdit(e.uid, x)} />
                    <div className="row">
                      {fast !== undefined && !sameValue(fast, value) && (
                        <button
                          type="button"
                          className="btn sm"
                          title={'Poner ' + fast}
                          onClick={() => onEdit(e.uid, fast)}
                        >
                          {'Mas FPS: ' + fast}
                        </button>
                      )}
                      {nice !== undefined && !sameValue(nice, value) && (
                        <button
                          type="button"
                          className="btn sm"
                          title={'Poner ' + nice}
                          onClick={() => onEdit(e.uid, nice)}
                        >
                          {'Mas calidad: ' + nice}
                        </button>
                      )}
                      {changed && (
                        <button type="button" className="btn sm" onClick={() => onUndo(e.uid)}>
                          Deshacer
                        </button>
                      )}
                    </div>
                  </div>
                </div>
              );
            })}
          </Card>
        );
      })}
      <p className="small muted">
        Elige los valores que quieras (o usa los botones "Mas FPS" / "Mas calidad") y pulsa{' '}
        <b>Aplicar</b> arriba, con el juego cerrado. Los cambios no se guardan hasta que aplicas.
        Los ajustes internos que el juego calcula solo estan bloqueados.
      </p>
    </>
  );
}
