import { useState } from 'react';
import { Card } from '../components';
import { Working } from '../components/Working';
import { api } from '../lib/api';
import { useToast } from '../lib/toast';
import type { UpdateStatus } from '../lib/types';

export interface AboutCardProps {
  version: string;
  onUpdate: (update: UpdateStatus) => void;
}

export function AboutCard({ version, onUpdate }: AboutCardProps) {
  const toast = useToast();
  const [checking, setChecking] = useState(false);

  const check = () => {
    setChecking(true);
    api
      .updateCheck()
      .then(
        (status) => {
          if (status.available) onUpdate(status);
          else toast.ok('Ya tienes la ultima version (' + status.current + ')');
        },
        (e) => toast.err(e),
      )
      .finally(() => setChecking(false));
  };

  return (
    <Card title="Acerca de" className="mt about">
      <div className="stack small">
        <div className="row">
          <span>
            <b>Vantrel</b>
            {' v' + version + ' \u00B7 '}
            <b className="ok">By Orsadin</b>
          </span>
          <button type="button" className="btn sm" disabled={checking} onClick={check}>
            {checking ? 'Buscando...' : 'Buscar actualizaciones'}
          </button>
          {checking && <Working label="Consultando el servidor de actualizaciones..." />}
        </div>
        <div className="muted">
          Compatible con Call of Duty: Warzone. No afiliado a Activision; "Warzone" y "Call of Duty"
          son marcas de Activision. No se garantizan aumentos de FPS: la app mide antes y despues.
        </div>
        <div className="muted">
          Incluye Intel PresentMon (MIT) y LibreHardwareMonitorLib (MPL-2.0).
        </div>
      </div>
    </Card>
  );
}
