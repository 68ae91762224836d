import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { GameConfigPanel } from '../src/pages/game/GameConfigPanel';
import {
  advancedRows,
  gameSettingInfo,
  pendingChanges,
  rangeText,
  settingGroups,
  type ConfigEntry,
  type ConfigRecommendation,
  type GameConfigView,
} from '../src/pages/game/settings';
import { SnapshotProvider } from '../src/lib/snapshot';
import { ToastProvider } from '../src/lib/toast';
import { deferred, installBridge } from './fakeBridge';
import { sample } from './sample';
import { callsOf, flush } from './tuning';

const entry = (uid: string, value: string, over: Partial<ConfigEntry> = {}): ConfigEntry => ({
  key: uid.split('@')[0],
  idx: uid.includes('@') ? Number(uid.split('@')[1]) : 0,
  uid,
  value,
  desc: '',
  section: 'Graphics',
  options: ['Low', 'High'],
  range: null,
  editable: true,
  ...over,
});
const rec = (uid: string, from: string, to: string): ConfigRecommendation => ({
  uid,
  desc: '',
  from,
  to,
  why: 'porque',
});

describe('the settings catalogue', () => {
  it('explains 55 settings in the seven groups', () => {
    const rows = Object.values(gameSettingInfo);
    expect(rows).toHaveLength(55);
    const per = settingGroups.map((g) => rows.filter((r) => r.group === g).length);
    expect(per).toEqual([8, 23, 6, 4, 6, 6, 2]);
  });
});

describe('pending changes', () => {
  const entries = [
    entry('A', 'High'),
    entry('B', 'High'),
    entry('C', 'Low'),
    entry('Q', '"Fullscreen"', { options: ['Fullscreen', 'Windowed'] }),
  ];
  const byUid = new Map(entries.map((e) => [e.uid, e]));
  const recs = [rec('A', 'High', 'Low'), rec('B', 'High', 'Low')];
  const cases: [string, Set<string>, [string, string][], [string, string][]][] = [
    [
      'ticked rows in list order',
      new Set(['B', 'A']),
      [],
      [
        ['A', 'Low'],
        ['B', 'Low'],
      ],
    ],
    ['nothing ticked, no edit', new Set(), [], []],
    [
      'an edit back to the file value takes a ticked row out',
      new Set(['A', 'B']),
      [['A', 'High']],
      [['B', 'Low']],
    ],
    [
      'an edit of a ticked row keeps its place',
      new Set(['A', 'B']),
      [
        ['A', 'Low'],
        ['C', 'High'],
      ],
      [
        ['A', 'Low'],
        ['B', 'Low'],
        ['C', 'High'],
      ],
    ],
    [
      'an edit to a quoted value without its quotes is no change',
      new Set(),
      [
        ['Q', 'Fullscreen'],
        ['C', 'High'],
      ],
      [['C', 'High']],
    ],
    [
      'an edit to another option of a quoted value is sent',
      new Set(),
      [['Q', 'Windowed']],
      [['Q', 'Windowed']],
    ],
  ];
  it.each(cases)('%s', (_, ticked, edits, want) => {
    expect(pendingChanges(recs, ticked, new Map(edits), byUid)).toEqual(want);
  });

  it('filters the advanced rows by section and trimmed, case-blind search', () => {
    const list = [
      entry('Shadow', 'Low', { desc: 'Sombras', section: 'Graphics' }),
      entry('VSync', 'Low', { section: 'Display' }),
      entry('Fixed', 'Low', { editable: false }),
    ];
    expect(advancedRows(list, '', '  SOMB ').map((e) => e.uid)).toEqual(['Shadow']);
    expect(advancedRows(list, 'Display', 'v').map((e) => e.uid)).toEqual(['VSync']);
    expect(advancedRows(list, '', '').map((e) => e.uid)).toEqual(['Shadow', 'VSync']);
  });

  it('leaves a missing range bound open', () => {
    expect(rangeText([null, 5])).toBe('\u20135');
    expect(rangeText([1, 16])).toBe('1\u201316');
  });
});

const view = (): GameConfigView => ({
  found: true,
  path: 'C:\\players\\s.1.0.cod24.txt0',
  files: [],
  game_tag: 'cod24',
  modified: '2025-01-01 10:00',
  game_running: false,
  entries: [
    entry('ShadowQuality', 'High'),
    entry('VSync', 'Enabled', { options: ['Disabled', 'Enabled'] }),
    entry('MaxFpsInGame', '144', { options: null, range: [30, null] }),
  ],
  check: null,
});

describe('the settings tab', () => {
  it('applies only the answer of the preset still selected', async () => {
    const bridge = installBridge();
    bridge.answer('game_config_view', view());
    bridge.answer('game_config_profiles', [
      { id: 'competitive', name: 'Competitivo', desc: 'c' },
      { id: 'quality', name: 'Calidad', desc: 'q' },
    ]);
    const late = deferred<ConfigRecommendation[]>();
    bridge.answer('game_config_recommend', ({ profile }: Record<string, unknown>) =>
      profile === 'competitive' && callsOf(bridge, 'game_config_recommend').length === 1
        ? late.promise
        : profile === 'quality'
          ? [rec('ShadowQuality', 'High', 'Low')]
          : [],
    );
    render(
      <ToastProvider>
        <GameConfigPanel />
      </ToastProvider>,
    );
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Calidad' }));
    await flush();
    expect(screen.getByRole('button', { name: 'Aplicar 1 cambio(s)' })).toBeTruthy();
    // The first (competitive) request answers last: the quality list stays.
    late.resolve([rec('VSync', 'Enabled', 'Disabled'), rec('ShadowQuality', 'High', 'Low')]);
    await flush();
    expect(screen.getByRole('button', { name: 'Aplicar 1 cambio(s)' })).toBeTruthy();
    // The number box has no maximum for a null bound, and no "null" is shown.
    const box = screen.getByLabelText('MaxFpsInGame') as HTMLInputElement;
    expect(box.min).toBe('30');
    expect(box.max).toBe('');
    expect(document.body.textContent).not.toContain('null');
  });
});

describe('the settings tab after a change', () => {
  const presets = [{ id: 'competitive', name: 'Competitivo', desc: 'c' }];
  function panel(over: Partial<GameConfigView> = {}) {
    const bridge = installBridge();
    const file = { ...view(), ...over };
    bridge.answer('game_config_view', () => file);
    bridge.answer('game_config_profiles', presets);
    bridge.answer('get_history', []);
    render(
      <SnapshotProvider>
        <ToastProvider>
          <GameConfigPanel />
        </ToastProvider>
      </SnapshotProvider>,
    );
    return { bridge, file };
  }
  const applyButton = () =>
    screen.getByRole('button', { name: /^Aplicar \d+ cambio\(s\)$/ }) as HTMLButtonElement;
  const confirmApply = async () => {
    fireEvent.click(applyButton());
    fireEvent.click(screen.getByRole('button', { name: 'Aplicar' }));
    await flush();
  };

  it('asks for the recommendations again after an apply within the same minute', async () => {
    const { bridge, file } = panel();
    let now = [rec('ShadowQuality', 'High', 'Low')];
    bridge.answer('game_config_recommend', () => now);
    bridge.answer('game_config_apply', () => {
      file.entries = file.entries.map((e) =>
        e.uid === 'ShadowQuality' ? { ...e, value: 'Low' } : e,
      );
      now = [];
      return '1 ajuste(s) aplicados.';
    });
    await flush();
    expect(applyButton().textContent).toBe('Aplicar 1 cambio(s)');
    await confirmApply();
    // The file's time reads the same minute; the list is asked for again all the same.
    expect(callsOf(bridge, 'game_config_apply')[0].args).toEqual({
      changes: [['ShadowQuality', 'Low']],
    });
    expect(applyButton().textContent).toBe('Aplicar 0 cambio(s)');
    expect(screen.getByText('Tu configuracion ya coincide con este perfil.')).toBeTruthy();
    expect((screen.getByLabelText('ShadowQuality') as HTMLSelectElement).value).toBe('Low');
  });

  it('sends a setting edited twice in the place of its first edit', async () => {
    const { bridge } = panel();
    bridge.answer('game_config_recommend', []);
    bridge.answer('game_config_apply', 'ok');
    await flush();
    const pick = (uid: string, value: string) =>
      fireEvent.change(screen.getByLabelText(uid), { target: { value } });
    pick('ShadowQuality', 'Low');
    pick('VSync', 'Disabled');
    pick('ShadowQuality', 'High');
    pick('ShadowQuality', 'Low');
    await confirmApply();
    expect(callsOf(bridge, 'game_config_apply')[0].args).toEqual({
      changes: [
        ['ShadowQuality', 'Low'],
        ['VSync', 'Disabled'],
      ],
    });
  });

  it('follows the game closing in the live samples', async () => {
    const { bridge } = panel({ game_running: true });
    bridge.answer('game_config_recommend', [rec('ShadowQuality', 'High', 'Low')]);
    await flush();
    expect(screen.getByText('Cierra Warzone')).toBeTruthy();
    expect(applyButton().disabled).toBe(true);
    act(() => bridge.emit('snapshot', sample({ game_running: false })));
    expect(screen.queryByText('Cierra Warzone')).toBeNull();
    expect(applyButton().disabled).toBe(false);
    act(() => bridge.emit('snapshot', sample({ game_running: true })));
    expect(screen.getByText('Cierra Warzone')).toBeTruthy();
    expect(applyButton().disabled).toBe(true);
  });

  it('shows a quoted value as its option, not as a change', async () => {
    const quoted = entry('DisplayMode', '"Fullscreen"', {
      options: ['Fullscreen', 'Windowed'],
    });
    const { bridge } = panel({ entries: [quoted] });
    bridge.answer('game_config_recommend', []);
    await flush();
    const box = screen.getByLabelText('DisplayMode') as HTMLSelectElement;
    expect([...box.options].map((o) => o.value)).toEqual(['Fullscreen', 'Windowed']);
    expect(box.value).toBe('Fullscreen');
    fireEvent.change(box, { target: { value: 'Windowed' } });
    expect(screen.getByText('Cambiado (sin aplicar)')).toBeTruthy();
    expect(applyButton().textContent).toBe('Aplicar 1 cambio(s)');
    fireEvent.change(box, { target: { value: 'Fullscreen' } });
    expect(screen.queryByText('Cambiado (sin aplicar)')).toBeNull();
    expect(screen.queryByText('Deshacer')).toBeNull();
    expect(applyButton().textContent).toBe('Aplicar 0 cambio(s)');
  });
});
