// The pending update: the banner above the page and the dialog that installs it.
import { useEffect, useRef, useState } from 'react';
import { Dot, Modal } from '../components';
import { api } from '../lib/api';
import { subscribe } from '../lib/bridge';
import { useToast } from '../lib/toast';
import type { UpdateStatus } from '../lib/types';

// The release notes up to their first line break.
export function firstLine(notes: string | null | undefined): string {
  return notes ? notes.split(/\r?\n/)[0] : '';
}

export function UpdateBanner({ update, onOpen }: { update: UpdateStatus; onOpen: () => void }) {
  return (
    <div className="update-banner">
      <Dot />
      <div className="update-banner-text">
        <b>{'Nueva actualizacion disponible: Vantrel ' + update.version}</b>
        <div className="small">
          {'Tienes la ' + update.current + '. ' + firstLine(update.notes)}
        </div>
      </div>
      <button type="button" className="btn primary" onClick={onOpen}>
        Ver y actualizar
      </button>
    </div>
  );
}

export function UpdateModal({ update, onClose }: { update: UpdateStatus; onClose: () => void }) {
  const toast = useToast();
  const [progress, setProgress] = useState<number | null>(null);
  const downloading = progress !== null;
  // Whether this dialog's own installation runs: progress is taken only then. Answers and events
  // travel apart, so an event may still arrive after the failure was answered.
  const installing = useRef(false);

  useEffect(
    () =>
      subscribe<number>('update-progress', (p) => {
        if (installing.current) setProgress(Number(p));
      }),
    [],
  );

  const install = () => {
    installing.current = true;
    setProgress(0);
    // On success the application restarts by itself, so only a failure comes back.
    api.updateInstall().then(
      () => {},
      (e) => {
        installing.current = false;
        setProgress(null);
        toast.err(e);
      },
    );
  };

  return (
    // Escape does nothing here: the dialog closes by "Mas tarde" or the ground only.
    <Modal
      title={'Vantrel ' + update.version + ' disponible'}
      onBackdrop={downloading ? undefined : onClose}
    >
      <p className="muted small">
        {'Tienes la version ' +
          update.current +
          '.' +
          (update.date ? ' Publicada: ' + update.date.slice(0, 10) + '.' : '')}
      </p>
      {update.notes && <pre className="update-notes">{update.notes}</pre>}
      <p className="muted small">
        La actualizacion esta firmada por Orsadin y se comprueba antes de instalar. Tus ajustes, el
        registro de cambios y las copias de seguridad se conservan tal como estan. La app se
        reiniciara sola.
      </p>
      {downloading && (
        <div className="stack update-progress">
          <div className="bar">
            <div style={{ width: Math.min(100, Math.max(0, progress)) + '%' }} />
          </div>
          <div className="small">{'Descargando... ' + progress + '%'}</div>
        </div>
      )}
      <div className="row modal-actions">
        <button type="button" className="btn" disabled={downloading} onClick={onClose}>
          Mas tarde
        </button>
        <button type="button" className="btn primary" disabled={downloading} onClick={install}>
          Actualizar ahora
        </button>
      </div>
    </Modal>
  );
}
