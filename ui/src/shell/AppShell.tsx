import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { useSnapshot } from '../lib/snapshot';
import type { UpdateStatus } from '../lib/types';
import { AppearancePage } from '../pages/AppearancePage';
import { BenchmarkPage } from '../pages/BenchmarkPage';
import { DashboardPage } from '../pages/DashboardPage';
import { DriversPage } from '../pages/DriversPage';
import { EnergyPage } from '../pages/EnergyPage';
import { HardwarePage } from '../pages/HardwarePage';
import { OptimizePage } from '../pages/OptimizePage';
import { SafetyPage } from '../pages/SafetyPage';
import { WindowsPage } from '../pages/WindowsPage';
import { AboutCard } from './AboutCard';
import { navItem, type PageId } from './navItems';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';
import { UnavailablePage } from './UnavailablePage';
import { GamePage } from '../pages/GamePage';
import { UpdateBanner, UpdateModal } from './Update';

// The first update check comes a little after the start, then one every half hour.
export const FIRST_UPDATE_CHECK_MS = 8000;
export const UPDATE_CHECK_EVERY_MS = 1_800_000;

export function AppShell() {
  const { latest, connected, silent } = useSnapshot();
  const [page, setPage] = useState<PageId>('dash');
  const [admin, setAdmin] = useState<boolean | null>(null);
  const [version, setVersion] = useState('');
  const [update, setUpdate] = useState<UpdateStatus | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const main = useRef<HTMLElement>(null);
  // Counts the moves to a page, the current one chosen again included.
  const [visit, setVisit] = useState(0);
  const go = useCallback((id: PageId) => {
    setPage(id);
    setVisit((v) => v + 1);
  }, []);

  // Every page opens at its top: the main column keeps no scroll from the page before.
  useLayoutEffect(() => {
    const el = main.current;
    if (el) {
      el.scrollTop = 0;
      el.scrollLeft = 0;
    }
  }, [visit]);

  useEffect(() => {
    let alive = true;
    api.isAdmin().then(
      (v) => alive && setAdmin(v === true),
      () => {},
    );
    api.appVersion().then(
      (v) => alive && setVersion(String(v)),
      () => {},
    );
    const check = () =>
      api.updateCheck().then(
        (status) => {
          if (!alive) return;
          if (status && status.available) {
            setUpdate(status);
          } else {
            // Nothing pending any more: the dialog must not come back with a later update.
            setUpdate(null);
            setDialogOpen(false);
          }
        },
        () => {},
      );
    const first = setTimeout(check, FIRST_UPDATE_CHECK_MS);
    const every = setInterval(check, UPDATE_CHECK_EVERY_MS);
    return () => {
      alive = false;
      clearTimeout(first);
      clearInterval(every);
    };
  }, []);

  const openUpdate = useCallback((status: UpdateStatus) => {
    setUpdate(status);
    setDialogOpen(true);
  }, []);

  const item = navItem(page);
  let content;
  switch (page) {
    case 'dash':
      content = <DashboardPage go={go} />;
      break;
    case 'opt':
      content = <OptimizePage />;
      break;
    case 'wz':
      content = <GamePage />;
      break;
    case 'hw':
      content = <HardwarePage />;
      break;
    case 'energy':
      content = <EnergyPage />;
      break;
    case 'win':
      content = <WindowsPage />;
      break;
    case 'drivers':
      content = <DriversPage />;
      break;
    case 'bench':
      content = <BenchmarkPage />;
      break;
    case 'safe':
      content = <SafetyPage />;
      break;
    case 'look':
      content = (
        <>
          <AppearancePage />
          <AboutCard version={version} onUpdate={openUpdate} />
        </>
      );
      break;
    default:
      content = <UnavailablePage title={item.title} />;
  }

  return (
    <div className="app">
      <Sidebar page={page} version={version} onSelect={go} />
      <main ref={main} className="main">
        <TopBar
          item={item}
          latest={latest}
          connected={connected}
          silent={silent}
          admin={admin}
          update={update}
          onOpenUpdate={() => setDialogOpen(true)}
        />
        {update && <UpdateBanner update={update} onOpen={() => setDialogOpen(true)} />}
        <div key={page} className="page">
          {content}
        </div>
      </main>
      {dialogOpen && update && <UpdateModal update={update} onClose={() => setDialogOpen(false)} />}
    </div>
  );
}
