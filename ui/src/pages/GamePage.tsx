// The game page: the optimiser tab and the game-settings tab.
import { useState } from 'react';
import { Card } from '../components';
import { UNAVAILABLE_TEXT } from '../shell/UnavailablePage';
import { GameConfigPanel } from './game/GameConfigPanel';

export function GamePage() {
  const [tab, setTab] = useState<'opt' | 'cfg'>('opt');
  return (
    <>
      <div className="tabs">
        <button className={tab === 'opt' ? 'tab active' : 'tab'} onClick={() => setTab('opt')}>
          Optimizador
        </button>
        <button className={tab === 'cfg' ? 'tab active' : 'tab'} onClick={() => setTab('cfg')}>
          Configuracion del juego
        </button>
      </div>
      {tab === 'opt' ? (
        <Card title="Optimizador">
          <p className="muted">{UNAVAILABLE_TEXT}</p>
        </Card>
      ) : (
        <GameConfigPanel />
      )}
    </>
  );
}
