// A sign that a piece of work runs: its label and the whole seconds since it began. A page shows
// it in the place of the control that started the work, for as long as the work runs.
import { useEffect, useState } from 'react';

// Whole seconds since `active` last turned on (or `phase` last changed); 0 while it is off.
export function useElapsed(active: boolean, phase?: string): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    setSeconds(0);
    if (!active) return;
    const start = Date.now();
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - start) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [active, phase]);
  return active ? seconds : 0;
}

// Counts from when it is first drawn, and anew for each new label (the next step of the work);
// the page draws it only while the work runs.
export function Working({ label }: { label: string }) {
  const seconds = useElapsed(true, label);
  return (
    <span className="working small" role="status">
      <span className="spinner" aria-hidden="true" />
      <span>{label}</span>
      <span className="muted" aria-hidden="true">
        {seconds + ' s'}
      </span>
    </span>
  );
}

// A running piece of work and the place it was started from, for a page with several places.
export interface Work {
  at: string;
  label: string;
}

// The sign of `work` when it was started here.
export function WorkingAt({ work, at }: { work: Work | null; at: string }) {
  return work?.at === at ? <Working label={work.label} /> : null;
}
