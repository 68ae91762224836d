// The game page: the optimiser tab and the game-settings tab.
import { useState } from 'react';
import { GameConfigPanel } from './game/GameConfigPanel';
import { OptimizerTab } from './game/OptimizerTab';
import { useOptimizerState } from './game/optimizer';

export function GamePage() {
  const [tab, setTab] = useState<'opt' | 'cfg'>('opt');
  const state = useOptimizerState();
  return (
    <>
      <div className="tabs">
        <button
          type="button"
          className={tab === 'opt' ? 'tab active' : 'tab'}
          onClick={() => setTab('opt')}
        >
          Optimizador
        </button>
        <button
          type="button"
          className={tab === 'cfg' ? 'tab active' : 'tab'}
          onClick={() => setTab('cfg')}
        >
          Configuracion del juego
        </button>
      </div>
      {tab === 'opt' ? (
        <OptimizerTab s={state} toSettings={() => setTab('cfg')} />
      ) : (
        <GameConfigPanel />
      )}
    </>
  );
}
