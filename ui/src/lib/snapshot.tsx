// The live telemetry in one shared place: the newest sample and the last two minutes of them.
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { api } from './api';
import { inShell, subscribe } from './bridge';
import type { Snapshot } from './types';

export const HISTORY_LIMIT = 120;

export interface SnapshotState {
  latest: Snapshot | null;
  history: Snapshot[];
  connected: boolean;
}

const initial: SnapshotState = { latest: null, history: [], connected: false };
const SnapshotContext = createContext<SnapshotState>(initial);

export function SnapshotProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<SnapshotState>(initial);

  useEffect(() => {
    if (!inShell()) return;
    let alive = true;
    api.history().then(
      (list) => {
        if (!alive || !Array.isArray(list)) return;
        const history = list.slice(-HISTORY_LIMIT);
        // The reply replaces whatever events brought in before it arrived.
        setState({
          latest: history.length ? history[history.length - 1] : null,
          history,
          connected: true,
        });
      },
      () => {},
    );
    const stop = subscribe<Snapshot>('snapshot', (sample) => {
      setState((s) => ({
        latest: sample,
        history: [...s.history, sample].slice(-HISTORY_LIMIT),
        connected: true,
      }));
    });
    return () => {
      alive = false;
      stop();
    };
  }, []);

  return <SnapshotContext.Provider value={state}>{children}</SnapshotContext.Provider>;
}

export function useSnapshot(): SnapshotState {
  return useContext(SnapshotContext);
}
