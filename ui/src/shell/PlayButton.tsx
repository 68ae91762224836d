import { useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { useToast } from '../lib/toast';

// How long the button stays disabled after the launch call has ended.
export const PLAY_COOLDOWN_MS = 8000;

export function PlayButton({ running }: { running: boolean }) {
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  if (running) return null;

  const launch = () => {
    setBusy(true);
    api
      .wzLaunch()
      .then(
        (reply) => toast.ok(String(reply)),
        (e) => toast.err(e),
      )
      .finally(() => {
        timer.current = setTimeout(() => setBusy(false), PLAY_COOLDOWN_MS);
      });
  };

  return (
    <button
      type="button"
      className="btn-play"
      title="Abre Call of Duty: Warzone desde Battle.net o Steam"
      disabled={busy}
      onClick={launch}
    >
      {busy ? 'Abriendo...' : '\u25B6 JUGAR'}
    </button>
  );
}
