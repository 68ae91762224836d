// The game-settings tab: the game's own settings file, recommendations per preset, single
// settings explained or all of them, one confirmed apply and a confirmed restore.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Card, ConfirmModal, ErrorNotice, Loading } from '../../components';
import { api } from '../../lib/api';
import { useSnapshot } from '../../lib/snapshot';
import { useToast } from '../../lib/toast';
import { useCommandData } from '../../lib/useCommandData';
import { AllSettingsCard } from './AllSettingsCard';
import { ConfigFileCard } from './ConfigFileCard';
import { ExplainedSettings } from './ExplainedSettings';
import { RecommendCard } from './RecommendCard';
import {
  advancedRows,
  pendingChanges,
  type ConfigEntry,
  type ConfigPreset,
  type ConfigRecommendation,
  type GameConfigView,
} from './settings';

const TITLE = 'Configuracion del juego';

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
  // What the apply or restore that runs is doing, shown beside their buttons.
  const [working, setWorking] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<'apply' | 'restore' | null>(null);
  // One more after every apply and restore: the recommendations are asked again although the
  // file's minute-resolution time may read the same.
  const [written, setWritten] = useState(0);
  const { latest } = useSnapshot();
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
  }, [preset, found, modified, written]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (!found) return;
    const targets = (profile: string, set: (m: Map<string, string>) => void) =>
      (api.gameRecommend(profile) as Promise<ConfigRecommendation[]>).then(
        (list) => set(new Map(list.map((r) => [r.uid, r.to]))),
        () => {},
      );
    void targets('competitive', setFaster);
    void targets('quality', setQuality);
  }, [found, modified, written]);

  const byUid = useMemo(() => new Map((v?.entries ?? []).map((e) => [e.uid, e])), [v]);
  const pending = pendingChanges(recs, ticked, edits, byUid);
  const sections = [...new Set((v?.entries ?? []).map((e) => e.section))];
  const shown = (e: ConfigEntry) => edits.get(e.uid) ?? e.value;
  const edit = (uid: string, value: string) =>
    setEdits((m) => {
      // A setting edited again keeps its place among the changes sent.
      const next = new Map(m);
      next.set(uid, value);
      return next;
    });
  const undo = (uid: string) =>
    setEdits((m) => {
      const next = new Map(m);
      next.delete(uid);
      return next;
    });

  const run = async (label: string, action: () => Promise<string>) => {
    setConfirm(null);
    setBusy(true);
    setWorking(label);
    try {
      toast.ok(await action());
      setEdits(new Map());
      void view.reload();
      setWritten((n) => n + 1);
    } catch (e) {
      toast.err(e);
    } finally {
      setWorking(null);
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
          <button type="button" className="btn sm" onClick={() => void view.reload()}>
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

  const rows = advancedRows(v.entries, section, search);
  // The game's state as the live samples tell it; the view's own until the first sample.
  const running = latest ? latest.game_running : v.game_running;
  const toggle = (uid: string) =>
    setTicked((t) => {
      const next = new Set(t);
      if (next.has(uid)) next.delete(uid);
      else next.add(uid);
      return next;
    });
  return (
    <div className="grid">
      <ConfigFileCard
        view={v}
        running={running}
        pending={pending.length}
        busy={busy}
        working={working}
        onReload={() => void view.reload()}
        onRestore={() => setConfirm('restore')}
        onApply={() => setConfirm('apply')}
      />

      <RecommendCard
        presets={presets.data ?? []}
        preset={preset}
        onPreset={setPreset}
        recs={recs}
        ticked={ticked}
        onToggle={toggle}
      />

      <div className="tabs">
        <button
          type="button"
          className={kind === 'simple' ? 'tab active' : 'tab'}
          onClick={() => setKind('simple')}
        >
          Ajustes importantes (explicados)
        </button>
        <button
          type="button"
          className={kind === 'all' ? 'tab active' : 'tab'}
          onClick={() => setKind('all')}
        >
          Todos los ajustes (avanzado)
        </button>
      </div>

      {kind === 'simple' ? (
        <ExplainedSettings
          entries={v.entries}
          shown={shown}
          faster={faster}
          quality={quality}
          onEdit={edit}
          onUndo={undo}
        />
      ) : (
        <AllSettingsCard
          rows={rows}
          sections={sections}
          section={section}
          onSection={setSection}
          search={search}
          onSearch={setSearch}
          shown={shown}
          onEdit={edit}
        />
      )}

      {confirm === 'apply' && (
        <ConfirmModal
          title="Aplicar al archivo del juego"
          confirmText="Aplicar"
          onCancel={() => setConfirm(null)}
          onConfirm={() =>
            void run('Aplicando ' + pending.length + ' cambio(s)...', () => api.gameApply(pending))
          }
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
          onConfirm={() => void run('Restaurando...', () => api.gameRestore())}
        >
          Se devolvera el archivo del juego a como estaba antes del ultimo cambio hecho con Vantrel.
        </ConfirmModal>
      )}
    </div>
  );
}
