// The controls of one game setting: its frame-rate impact badge, the drop-down or number box of
// the explained view and the table row of the advanced view.
import { Badge } from '../../components';
import {
  bound,
  gameSettingInfo,
  rangeText,
  sameValue,
  type ConfigEntry,
  type Impact,
} from './settings';

export function FpsImpactBadge({ fps }: { fps: Impact }) {
  const kind = fps === 'alto' ? 'warn' : fps === 'medio' ? 'info' : '';
  return (
    <Badge kind={kind}>{fps === 'ninguno' ? 'No afecta FPS' : 'Impacto en FPS: ' + fps}</Badge>
  );
}

export interface ControlProps {
  entry: ConfigEntry;
  shown: string;
  onChange: (v: string) => void;
}

function Control({ entry, shown, onChange }: ControlProps) {
  const style = !sameValue(shown, entry.value) ? { borderColor: 'var(--neon)' } : undefined;
  if (entry.options) {
    // A value written in quotes is the option of the same text.
    const option = entry.options.find((o) => sameValue(o, shown));
    const extra = option === undefined;
    return (
      <select
        aria-label={entry.uid}
        value={option ?? shown}
        style={style}
        onChange={(e) => onChange(e.target.value)}
      >
        {extra && <option value={shown}>{shown}</option>}
        {entry.options.map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </select>
    );
  }
  const range = entry.range ?? [null, null];
  return (
    <input
      aria-label={entry.uid}
      type="number"
      step="any"
      min={bound(range[0])}
      max={bound(range[1])}
      value={shown}
      style={{ width: 120, ...style }}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

export function SettingControl(props: ControlProps) {
  return (
    <>
      <Control {...props} />
      {!props.entry.options && props.entry.range && (
        <small className="muted"> {rangeText(props.entry.range)}</small>
      )}
    </>
  );
}

export function AllSettingsRow({ entry, shown, onChange }: ControlProps) {
  const info = gameSettingInfo[entry.key];
  return (
    <tr>
      <td>
        {info ? (
          <>
            <b>{info.name}</b>
            <div className="small muted">{info.what}</div>
          </>
        ) : (
          entry.desc || entry.key
        )}
        <div className="small muted mono">{entry.uid}</div>
      </td>
      <td className="small muted">{entry.section}</td>
      <td>
        <SettingControl entry={entry} shown={shown} onChange={onChange} />
      </td>
    </tr>
  );
}
