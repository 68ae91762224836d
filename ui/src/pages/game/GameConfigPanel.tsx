// The game-settings tab: the game's own settings file, recommendations per preset, single
// settings explained or all of them, one confirmed apply and a confirmed restore.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Badge, Card, ConfirmModal, ErrorNotice, Loading } from '../../components';
import { api } from '../../lib/api';
import { useToast } from '../../lib/toast';
import { useCommandData } from '../../lib/useCommandData';
import {
  advancedRows,
  bound,
  gameSettingInfo,
  pendingChanges,
  rangeText,
  settingGroups,
  type ConfigEntry,
  type ConfigPreset,
  type ConfigRecommendation,
  type GameConfigView,
  type Impact,
} from './settings';

const TITLE = 'Configuracion del juego';

export function FpsImpactBadge({ fps }: { fps: Impact }) {
  const kind = fps === 'alto' ? 'warn' : fps === 'medio' ? 'info' : '';
  return (
    <Badge kind={kind}>{fps === 'ninguno' ? 'No afecta FPS' : 'Impacto en FPS: ' + fps}</Badge>
  );
}

interface ControlProps {
  entry: ConfigEntry;
  shown: string;
  onChange: (v: string) => void;
}

function Control({ entry, shown, onChange }: ControlProps) {
  const style = shown !== entry.value ? { borderColor: 'var(--neon)' } : undefined;
  if (entry.options) {
    const extra = !entry.options.includes(shown);
    return (
      <select
        aria-label={entry.uid}
        value={shown}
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

export function GameConfigPanel() {
  const toast = useToast();
  const view = useCommandData<GameConfigView>(() => api.gameConfig() as Promise<GameConfigView>);
  const presets = useCommandData<ConfigPreset[]>(
    () => api.gameProfiles() as Promise<ConfigPreset[]>,
  );
  const [preset, setPreset] = useState('competitive');
  const [recs, setRecs] = useState<ConfigRecommendation[] | null>(null);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [edits, setEdits] = useState<Map<string, string>>(new Map());
  const [faster, setFaster] = useState<Map<string, string>>(new Map());
  const [quality, setQuality] = useState<Map<string, string>>(new Map());
  const [kind, setKind] = useState<'simple' | 'all'>('simple');
  const [search, setSearch] = useState('');
  const [section, setSection] = useState('');
  const [busy, setBusy] = useState(false);
  const [confirm, setConfirm] = useState<'apply' | 'restore' | null>(null);
  const selected = useRef(preset);
  selected.current = preset;

  const v = view.data;
  const found = v?.found ?? false;
  const modified = v?.modified ?? '';

  // The selected preset's list; an answer for a preset no longer selected is dropped.
  useEffect(() => {
    if (!found) return;
    const asked = preset;
    (api.gameRecommend(asked) as Promise<ConfigRecommendation[]>).then(
      (list) => {
        if (selected.current !== asked) return;
        setRecs(list);
        setTicked(new Set(list.map((r) => r.uid)));
      },
      (e) => toast.err(e),
    );
  }, [preset, found, modified]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (!found) return;
    const targets = (profile: string, set: (m: Map<string, string>) => void) =>
      (api.gameRecommend(profile) as Promise<ConfigRecommendation[]>).then(
        (list) => set(new Map(list.map((r) => [r.uid, r.to]))),
        () => {},
      );
    void targets('competitive', setFaster);
    void targets('quality', setQuality);
  }, [found, modified]);

  const byUid = useMemo(() => new Map((v?.entries ?? []).map((e) => [e.uid, e])), [v]);
  const pending = pendingChanges(recs, ticked, edits, byUid);
  const sections = [...new Set((v?.entries ?? []).map((e) => e.section))];
  const shown = (e: ConfigEntry) => edits.get(e.uid) ?? e.value;
  const edit = (uid: string, value: string) =>
    setEdits((m) => {
      const next = new Map(m);
      next.delete(uid);
      next.set(uid, value);
      return next;
    });
  const undo = (uid: string) =>
    setEdits((m) => {
      const next = new Map(m);
      next.delete(uid);
      return next;
    });

  const run = async (action: () => Promise<string>) => {
    setConfirm(null);
    setBusy(true);
    try {
      toast.ok(await action());
      setEdits(new Map());
      void view.reload();
    } catch (e) {
      toast.err(e);
    } finally {
      setBusy(false);
    }
  };

  if (view.loading) {
    return (
      <Card title={TITLE}>
        <Loading text="Buscando la configuracion de Warzone..." />
      </Card>
    );
  }
  if (view.error || !v) {
    return (
      <Card title={TITLE}>
        <ErrorNotice error={view.error ?? ''} />
      </Card>
    );
  }
  if (!v.found) {
    return (
      <Card
        title={TITLE}
        right={
          <button className="btn small" onClick={() => void view.reload()}>
            Buscar de nuevo
          </button>
        }
      >
        <p className="small muted">
          No se encontro el archivo de configuracion de Warzone (Documentos\Call of Duty\players).
          Abre el juego una vez, entra al menu de graficos y cierralo; despues pulsa "Buscar de
          nuevo".
        </p>
      </Card>
    );
  }

  const selectedPreset = presets.data?.find((p) => p.id === preset);
  const check = v.check;
  const rows = advancedRows(v.entries, section, search);
  return (
    <>
      <Card
        title="Configuracion directa del juego"
        right={
          <span>
            <button className="btn small" onClick={() => void view.reload()}>
              Releer
            </button>
            <button className="btn small" disabled={busy} onClick={() => setConfirm('restore')}>
              Restaurar original
            </button>
            <button
              className="btn primary"
              disabled={busy || v.game_running || pending.length === 0}
              onClick={() => setConfirm('apply')}
            >
              {'Aplicar ' + pending.length + ' cambio(s)'}
            </button>
          </span>
        }
      >
        <div className="small stack">
          <div>
            <Badge kind="info">{v.game_tag}</Badge>{' '}
            <span className="mono" style={{ wordBreak: 'break-all' }}>
              {v.path}
            </span>{' '}
            <span className="muted">{'Modificado: ' + v.modified}</span>
          </div>
          {v.game_running && (
            <div className="warn">
              <b>Cierra Warzone</b> para aplicar: con el juego abierto los cambios se perderian al
              salir.
            </div>
          )}
          {check &&
            (check.reverted.length === 0 ? (
              <div className="neon">
                {'Ultimo cambio (' +
                  check.applied_at +
                  '): el juego mantuvo los ' +
                  check.total +
                  ' ajustes.'}
              </div>
            ) : (
              <div className="warn">
                {'Ultimo cambio (' +
                  check.applied_at +
                  '): el juego mantuvo ' +
                  check.kept +
                  ' de ' +
                  check.total +
                  '. Revirtio: ' +
                  check.reverted
                    .map(([u, e, c]) => u + ' (' + e + ' \u2192 ' + c + ')')
                    .join(', ') +
                  '.'}
              </div>
            ))}
          <div className="muted">
            Es el mismo archivo que guarda el menu de graficos del juego. Vantrel no toca archivos
            de instalacion ni el anticheat. Antes de escribir se hace una copia de seguridad y
            puedes volver al original con un clic (tambien desde Seguridad).
          </div>
        </div>
      </Card>

      <Card
        title="Recomendacion automatica"
        right={
          <span>
            {(presets.data ?? []).map((p) => (
              <button
                key={p.id}
                className={p.id === preset ? 'tab active' : 'tab'}
                title={p.desc}
                onClick={() => setPreset(p.id)}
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
          <p className="small neon">Tu configuracion ya coincide con este perfil.</p>
        ) : (
          <div className="scroll">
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
                        onChange={() =>
                          setTicked((t) => {
                            const next = new Set(t);
                            if (next.has(r.uid)) next.delete(r.uid);
                            else next.add(r.uid);
                            return next;
                          })
                        }
                      />
                    </td>
                    <td>
                      {r.desc || r.uid}
                      <div className="small muted mono">{r.uid}</div>
                    </td>
                    <td className="muted">{r.from}</td>
                    <td className="neon">{r.to}</td>
                    <td className="small muted">{r.why}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </Card>

      <div className="tabs">
        <button
          className={kind === 'simple' ? 'tab active' : 'tab'}
          onClick={() => setKind('simple')}
        >
          Ajustes importantes (explicados)
        </button>
        <button className={kind === 'all' ? 'tab active' : 'tab'} onClick={() => setKind('all')}>
          Todos los ajustes (avanzado)
        </button>
      </div>

      {kind === 'simple' ? (
        <>
          {settingGroups.map((group) => {
            const list = v.entries.filter(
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
                  return (
                    <div key={e.uid} className="setting">
                      <div className="setting-text">
                        <b>{info.name}</b> <FpsImpactBadge fps={info.fps} />{' '}
                        {value !== e.value && <Badge kind="info">Cambiado (sin aplicar)</Badge>}
                        <div className="small muted">{info.what}</div>
                        <div className="small">
                          <span className="neon">Recomendado:</span> {info.tip}
                        </div>
                      </div>
                      <div className="setting-ctl">
                        <SettingControl entry={e} shown={value} onChange={(x) => edit(e.uid, x)} />
                        <div>
                          {fast !== undefined && fast !== value && (
                            <button
                              className="btn small"
                              title={'Poner ' + fast}
                              onClick={() => edit(e.uid, fast)}
                            >
                              {'Mas FPS: ' + fast}
                            </button>
                          )}
                          {nice !== undefined && nice !== value && (
                            <button
                              className="btn small"
                              title={'Poner ' + nice}
                              onClick={() => edit(e.uid, nice)}
                            >
                              {'Mas calidad: ' + nice}
                            </button>
                          )}
                          {value !== e.value && (
                            <button className="btn small" onClick={() => undo(e.uid)}>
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
            <b>Aplicar</b> arriba, con el juego cerrado. Los cambios no se guardan hasta que
            aplicas. Los ajustes internos que el juego calcula solo estan bloqueados.
          </p>
        </>
      ) : (
        <Card
          title={'Todos los ajustes (' + rows.length + ')'}
          right={
            <span>
              <select
                aria-label="Seccion"
                value={section}
                onChange={(e) => setSection(e.target.value)}
              >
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
                onChange={(e) => setSearch(e.target.value)}
              />
            </span>
          }
        >
          <div className="scroll">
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
                    onChange={(x) => edit(e.uid, x)}
                  />
                ))}
              </tbody>
            </table>
          </div>
        </Card>
      )}

      {confirm === 'apply' && (
        <ConfirmModal
          title="Aplicar al archivo del juego"
          confirmText="Aplicar"
          onCancel={() => setConfirm(null)}
          onConfirm={() => void run(() => api.gameApply(pending))}
        >
          Se cambiaran <b>{pending.length}</b> ajuste(s) en la configuracion de Warzone. Se guarda
          una copia antes de escribir. Abre el juego despues y comprueba que los ajustes se ven bien
          en el menu.
        </ConfirmModal>
      )}
      {confirm === 'restore' && (
        <ConfirmModal
          title="Restaurar configuracion original"
          confirmText="Restaurar"
          onCancel={() => setConfirm(null)}
          onConfirm={() => void run(() => api.gameRestore())}
        >
          Se devolvera el archivo del juego a como estaba antes del ultimo cambio hecho con Vantrel.
        </ConfirmModal>
      )}
    </>
  );
}
