// The live telemetry in one shared place: the newest sample and the last two minutes of them.
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { api } from './api';
import { inShell, subscribe } from './bridge';
import type { Snapshot } from './types';

export const HISTORY_LIMIT = 120;
// The engine sends a sample every second; this long without one, it no longer answers.
export const ENGINE_SILENT_MS = 5000;

export interface SnapshotState {
  latest: Snapshot | null;
  history: Snapshot[];
  connected: boolean;
  // Connected once, but no sample for ENGINE_SILENT_MS: the figures are the last ones received.
  silent: boolean;
}

const initial: SnapshotState = { latest: null, history: [], connected: false, silent: false };
const SnapshotContext = createContext<SnapshotState>(initial);

export function SnapshotProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<SnapshotState>(initial);

  useEffect(() => {
    if (!inShell()) return;
    let alive = true;
    let quiet: ReturnType<typeof setTimeout> | undefined;
    // Every answer from the engine starts the wait for the next sample anew.
    const heard = () => {
      clearTimeout(quiet);
      quiet = setTimeout(() => {
        if (alive) setState((s) => ({ ...s, silent: true }));
      }, ENGINE_SILENT_MS);
    };
    api.history().then(
      (list) => {
        if (!alive || !Array.isArray(list)) return;
        const history = list.slice(-HISTORY_LIMIT);
        // The reply replaces whatever events brought in before it arrived.
        setState({
          latest: history.length ? history[history.length - 1] : null,
          history,
          connected: true,
          silent: false,
        });
        heard();
      },
      () => {},
    );
    const stop = subscribe<Snapshot>('snapshot', (sample) => {
      setState((s) => ({
        latest: sample,
        history: [...s.history, sample].slice(-HISTORY_LIMIT),
        connected: true,
        silent: false,
      }));
      heard();
    });
    return () => {
      alive = false;
      clearTimeout(quiet);
      stop();
    };
  }, []);

  return <SnapshotContext.Provider value={state}>{children}</SnapshotContext.Provider>;
}

export function useSnapshot(): SnapshotState {
  return useContext(SnapshotContext);
}
