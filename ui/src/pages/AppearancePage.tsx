import { useState } from 'react';
import { Badge, Card, Dot, UsageBar } from '../components';
import {
  applyTheme,
  defaultTheme,
  loadTheme,
  quickThemes,
  resetTheme,
  sameTheme,
  saveTheme,
  themeFields,
  type Theme,
  type ThemeField,
} from '../lib/theme';
import { useToast } from '../lib/toast';

// Colours of the app: a quick theme or five colours of one's own, previewed live.
export function AppearancePage() {
  const toast = useToast();
  const [saved, setSaved] = useState<Theme>(() => loadTheme());
  const [edited, setEdited] = useState<Theme>(saved);
  const dirty = !sameTheme(edited, saved);

  const preview = (theme: Theme) => {
    setEdited(theme);
    applyTheme(theme);
  };

  const setField = (field: ThemeField, value: string) =>
    preview({ ...edited, [field]: value.toLowerCase() });

  const save = () => {
    if (saveTheme(edited)) {
      setSaved(edited);
      toast.ok('Colores guardados');
    } else {
      toast.err(
        'No se pudieron guardar los colores: el almacenamiento de la ventana no esta disponible.',
      );
    }
  };

  const reset = () => {
    const removed = resetTheme();
    setSaved(defaultTheme);
    setEdited(defaultTheme);
    if (removed) toast.ok('Colores originales de Vantrel restaurados');
    else
      toast.err('No se pudieron borrar los colores guardados: volveran al abrir la app de nuevo.');
  };

  return (
    <div className="stack appearance">
      <Card title="Temas rapidos">
        <div className="theme-grid">
          {quickThemes.map((q) => (
            <button
              key={q.name}
              type="button"
              className={sameTheme(q.theme, edited) ? 'theme-chip active' : 'theme-chip'}
              style={{
                background: q.theme.panel,
                color: q.theme.text,
                borderColor: sameTheme(q.theme, edited) ? q.theme.accent : q.theme.line,
              }}
              onClick={() => preview(q.theme)}
            >
              <span
                className="theme-dot"
                style={{ background: q.theme.accent, boxShadow: '0 0 10px ' + q.theme.accent }}
              />
              {q.name}
            </button>
          ))}
        </div>
      </Card>
      <div className="grid g2">
        <Card title="Personalizar">
          {themeFields.map((f) => (
            <div key={f.key} className="setting">
              <div className="setting-text">
                <b>{f.label}</b>
                <div className="muted small">{f.hint}</div>
              </div>
              <div className="setting-ctl">
                <span className="mono muted">{edited[f.key]}</span>
                <input
                  type="color"
                  className="color-pick"
                  aria-label={f.label}
                  value={edited[f.key]}
                  onChange={(e) => setField(f.key, e.target.value)}
                />
              </div>
            </div>
          ))}
          <div className="row mt">
            <button type="button" className="btn primary" disabled={!dirty} onClick={save}>
              Guardar
            </button>
            <button type="button" className="btn" disabled={!dirty} onClick={() => preview(saved)}>
              Deshacer
            </button>
            <button type="button" className="btn danger" onClick={reset}>
              Volver a los colores de Vantrel
            </button>
          </div>
        </Card>
        <Card title="Vista previa">
          <div className="stack">
            <div className="row">
              <Badge kind="ok">
                <Dot /> Estado: Excelente
              </Badge>
              <Badge kind="warn">Aviso</Badge>
              <Badge kind="crit">Error</Badge>
            </div>
            <UsageBar value={68} />
            <div className="row">
              <button type="button" className="btn primary" tabIndex={-1}>
                Boton principal
              </button>
              <button type="button" className="btn" tabIndex={-1}>
                Boton normal
              </button>
              <button type="button" className="btn-play" tabIndex={-1}>
                {'\u25B6 JUGAR'}
              </button>
            </div>
            <input type="text" placeholder="Campo de texto" />
            <div className="muted small">
              Texto secundario de ejemplo. Los colores de aviso (amarillo) y error (rojo) no cambian
              para que siempre se reconozcan.
            </div>
          </div>
        </Card>
      </div>
    </div>
  );
}
