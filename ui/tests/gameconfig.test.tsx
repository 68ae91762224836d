import { fireEvent, render, screen } from '@testing-library/react';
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
import { ToastProvider } from '../src/lib/toast';
import { deferred, installBridge } from './fakeBridge';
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
  const entries = [entry('A', 'High'), entry('B', 'High'), entry('C', 'Low')];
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
