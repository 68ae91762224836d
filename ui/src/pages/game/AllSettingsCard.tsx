// The advanced view: every editable setting, with a section filter and a search box.
import { Card } from '../../components';
import { AllSettingsRow } from './SettingControls';
import type { ConfigEntry } from './settings';

export interface AllSettingsCardProps {
  rows: ConfigEntry[];
  sections: string[];
  section: string;
  onSection: (s: string) => void;
  search: string;
  onSearch: (s: string) => void;
  shown: (e: ConfigEntry) => string;
  onEdit: (uid: string, value: string) => void;
}

export function AllSettingsCard({
  rows,
  sections,
  section,
  onSection,
  search,
  onSearch,
  shown,
  onEdit,
}: AllSettingsCardProps) {
  return (
    <Card
      title={'Todos los ajustes (' + rows.length + ')'}
      right={
        <span className="row">
          <select aria-label="Seccion" value={section} onChange={(e) => onSection(e.target.value)}>
            <option value="">Todas las secciones</option>
            {sections.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
          <input
            placeholder="Buscar ajuste..."
            value={search}
            onChange={(e) => onSearch(e.target.value)}
          />
        </span>
      }
    >
      <div className="table-wrap">
        <table>
          <thead>
            <tr>
              <th>Ajuste</th>
              <th>Seccion</th>
              <th>Valor</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((e) => (
              <AllSettingsRow
                key={e.uid}
                entry={e}
                shown={shown(e)}
                onChange={(x) => onEdit(e.uid, x)}
              />
            ))}
          </tbody>
        </table>
      </div>
    </Card>
  );
}
