import { SnapshotProvider } from './lib/snapshot';
import { ToastProvider } from './lib/toast';
import { AppShell } from './shell/AppShell';

export function App() {
  return (
    <ToastProvider>
      <SnapshotProvider>
        <AppShell />
      </SnapshotProvider>
    </ToastProvider>
  );
}
