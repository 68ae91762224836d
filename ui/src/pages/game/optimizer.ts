// What the optimiser tab reads from the engine, and the page state that outlives a switch
// between the game page's two tabs.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../lib/api';
import type { ProcessGroup } from '../../lib/types';

export interface GameInstall {
  installed: boolean;
  install_dir: string | null;
  exe_path: string | null;
  executables: { path: string; channel: string }[];
  source: string;
  running: boolean;
  running_exe: string | null;
}
export interface WarzoneProfile {
  id: string;
  name: string;
  description: string;
  tips: string[];
}
export interface AutoState {
  enabled: boolean;
  profile: string;
}
export interface ProfileApplyResult {
  profile: string;
  previous_plan: string;
  active_plan: string;
  priority_applied: number;
  game_running: boolean;
  suggested_close: ProcessGroup[];
  notes: string[];
}
export interface GraphicsTip {
  setting: string;
  value: string;
  reason: string;
}
export interface BottleneckReport {
  verdict: string;
  detail: string;
  during_game: boolean;
  samples: number;
  gpu_avg: number | null;
  cpu_avg: number;
  hot_core_avg: number;
  ram_pct: number;
  vram_pct: number | null;
  vram_peak_pct: number | null;
  suggestions: string[];
}

// The live video-memory use in percent, or null without both figures (or with a total of 0).
export function vramPercent(used: number | null | undefined, total: number | null | undefined) {
  if (used == null || total == null || total === 0) return null;
  return (used / total) * 100;
}

export interface OptimizerState {
  selected: string;
  setSelected: (id: string) => void;
  auto: AutoState | null;
  setAuto: (a: AutoState) => void;
  result: ProfileApplyResult | null;
  setResult: (r: ProfileApplyResult | null) => void;
  report: BottleneckReport | null;
  setReport: (r: BottleneckReport) => void;
  chosen: React.MutableRefObject<boolean>;
}

// The page state that outlives a switch between the two tabs.
export function useOptimizerState(): OptimizerState {
  const [selected, setSelected] = useState('competitive');
  const [auto, setAuto] = useState<AutoState | null>(null);
  const [result, setResult] = useState<ProfileApplyResult | null>(null);
  const [report, setReport] = useState<BottleneckReport | null>(null);
  // A profile card clicked before the saved mode's answer arrives keeps the user's choice.
  const chosen = useRef(false);
  useEffect(() => {
    api.wzAutoState().then(
      (a) => {
        const state = a as AutoState;
        setAuto(state);
        if (!chosen.current) setSelected(state.profile);
      },
      () => {},
    );
  }, []);
  return { selected, setSelected, auto, setAuto, result, setResult, report, setReport, chosen };
}
