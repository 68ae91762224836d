// Long work shows that it runs: a label with the seconds it has taken, where it was started, the
// control disabled, until it ends.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useElapsed, Working } from '../src/components/Working';
import { DriversPage } from '../src/pages/DriversPage';
import { EnergyPage } from '../src/pages/EnergyPage';
import { OptimizePage } from '../src/pages/OptimizePage';
import { SafetyPage } from '../src/pages/SafetyPage';
import { SensorsCard } from '../src/pages/hardware/SensorsCard';
import { AboutCard } from '../src/shell/AboutCard';
import { ToastProvider } from '../src/lib/toast';
import type { DownloadResult } from '../src/lib/drivers';
import { deferred, installBridge } from './fakeBridge';
import { analysis, cardStarting, cardTitled, change, flush, toasts } from './tuning';

const signs = () => [...document.querySelectorAll('.working')].map((w) => w.textContent);
const seconds = async (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('the sign of work that runs', () => {
  it('counts whole seconds from when the work began, anew each time', async () => {
    vi.useFakeTimers();
    function Probe({ on }: { on: boolean }) {
      return <span data-testid="s">{useElapsed(on)}</span>;
    }
    const { rerender } = render(<Probe on />);
    const shown = () => screen.getByTestId('s').textContent;
    expect(shown()).toBe('0');
    await seconds(999);
    expect(shown()).toBe('0');
    await seconds(2001);
    expect(shown()).toBe('3');
    rerender(<Probe on={false} />);
    expect(shown()).toBe('0');
    rerender(<Probe on />);
    await seconds(1000);
    expect(shown()).toBe('1');
    rerender(<Working label="Buscando..." />);
    expect(signs()).toEqual(['Buscando...0 s']);
  });
});

describe('long work on the pages', () => {
  const show = (page: React.ReactNode) => render(<ToastProvider>{page}</ToastProvider>) && flush();

  it('Safety: creating a restore point', async () => {
    vi.useFakeTimers();
    const bridge = installBridge();
    const point = deferred<string>();
    bridge.answer('change_log', [change('reg:game_mode')]);
    bridge.answer('verify_log', null);
    bridge.answer('create_restore_point', () => point.promise);
    await show(<SafetyPage />);
    fireEvent.click(button('Crear ahora'));
    await seconds(12_000);
    const card = cardTitled('Punto de restauracion de Windows');
    expect(within(card).getByRole('status').textContent).toBe(
      'Creando punto de restauracion...12 s',
    );
    expect(button('Crear ahora').disabled).toBe(true);
    await act(async () => point.resolve('ok'));
    await flush();
    expect(signs()).toEqual([]);
    expect(button('Crear ahora').disabled).toBe(false);
    expect(toasts()).toEqual(['Punto de restauracion creado']);
  });

  it('Drivers: the download, then the restore point and the installer start', async () => {
    vi.useFakeTimers();
    const bridge = installBridge();
    const got = deferred<DownloadResult>();
    const point = deferred<string>();
    const launch = deferred<null>();
    bridge.answer('drivers_list', []);
    bridge.answer('driver_sources', []);
    bridge.answer('driver_history', []);
    bridge.answer('driver_download', () => got.promise);
    bridge.answer('create_restore_point', () => point.promise);
    bridge.answer('driver_launch', () => launch.promise);
    await show(<DriversPage />);
    fireEvent.change(screen.getByLabelText('Enlace del instalador'), {
      target: { value: 'https://us.download.nvidia.com/x.exe' },
    });
    fireEvent.click(button('Descargar y verificar'));
    await seconds(10_000);
    expect(signs()).toEqual(['Descargando y verificando el instalador...10 s']);
    expect(button('Descargando...').disabled).toBe(true);
    await act(async () =>
      got.resolve({
        path: 'C:\\d\\setup.exe',
        sha256: 'ab'.repeat(32),
        status: 'Valid',
        signer_subject: 'CN=NVIDIA Corporation',
        issuer: 'CN=DigiCert',
        thumbprint: 'cd'.repeat(20),
        trusted: true,
        vendor_match: true,
        message: 'Firma valida',
      }),
    );
    expect(signs()).toEqual([]);
    fireEvent.click(button('Instalar...'));
    fireEvent.click(button('Crear punto de restauracion e instalar'));
    await seconds(2000);
    expect(signs()).toEqual(['Creando punto de restauracion...2 s']);
    expect(button('Instalar...').disabled).toBe(true);
    expect(button('Descargar y verificar').disabled).toBe(true);
    await act(async () => point.resolve('ok'));
    await seconds(1000);
    expect(signs()).toEqual(['Iniciando el instalador...1 s']);
    await act(async () => launch.resolve(null));
    expect(signs()).toEqual([]);
    expect(button('Instalar...').disabled).toBe(false);
  });

  it('Energy: a preset shows its work in its own card', async () => {
    vi.useFakeTimers();
    const bridge = installBridge();
    const preset = deferred<string>();
    bridge.answer('energy_plans', []);
    bridge.answer('bench_list', []);
    bridge.answer('energy_stats', null);
    bridge.answer('cpu_advice', null);
    bridge.answer('energy_apply_preset', () => preset.promise);
    await show(<EnergyPage />);
    const cardOf = (name: string) => screen.getByText(name).closest('.card') as HTMLElement;
    fireEvent.click(within(cardOf('Balanced Gaming')).getByText('Activar'));
    await seconds(4000);
    expect(within(cardOf('Balanced Gaming')).getByRole('status').textContent).toBe(
      'Activando...4 s',
    );
    expect(signs()).toHaveLength(1);
    const activate = within(cardOf('Maximum Performance')).getByText('Activar');
    expect((activate as HTMLButtonElement).disabled).toBe(true);
    await act(async () => preset.resolve('ok'));
    await flush();
    expect(signs()).toEqual([]);
    expect(toasts()).toEqual(['Balanced Gaming activado']);
  });

  it('Optimize My PC: the analysis, then each step of the apply', async () => {
    vi.useFakeTimers();
    const bridge = installBridge();
    const first = deferred<ReturnType<typeof analysis>>();
    const point = deferred<string>();
    const batch = deferred<unknown>();
    let analyses = 0;
    bridge.answer('analyze', () => (++analyses === 1 ? first.promise : analysis()));
    bridge.answer('create_restore_point', () => point.promise);
    bridge.answer('apply_many', () => batch.promise);
    await show(<OptimizePage />);
    fireEvent.click(button('OPTIMIZE MY PC'));
    await seconds(3000);
    expect(signs()).toEqual(['Analizando el sistema...3 s']);
    await act(async () => first.resolve(analysis()));
    expect(signs()).toEqual([]);
    fireEvent.click(button(/^Aplicar seleccionadas/));
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Aplicar'));
    await seconds(5000);
    const recs = () => cardStarting('Recomendaciones');
    expect(within(recs()).getByRole('status').textContent).toBe(
      'Creando punto de restauracion...5 s',
    );
    await act(async () => point.resolve('ok'));
    await seconds(1000);
    expect(within(recs()).getByRole('status').textContent).toMatch(
      /^Aplicando \d+ cambio\(s\)\.\.\.1 s$/,
    );
    expect(button(/^Aplicar seleccionadas/).disabled).toBe(true);
    await act(async () => batch.resolve([{ id: 'reg:game_mode', ok: true, message: 'Aplicado.' }]));
    await flush();
    expect(signs()).toEqual([]);
    expect(cardTitled('Resultados')).toBeTruthy();
  });

  it('the update check in the About card', async () => {
    vi.useFakeTimers();
    const bridge = installBridge();
    const check = deferred<unknown>();
    bridge.answer('update_check', () => check.promise);
    await show(<AboutCard version="0.2.7" onUpdate={() => {}} />);
    fireEvent.click(button('Buscar actualizaciones'));
    await seconds(2000);
    expect(signs()).toEqual(['Consultando el servidor de actualizaciones...2 s']);
    expect(button('Buscando...').disabled).toBe(true);
    await act(async () =>
      check.resolve({ current: '0.2.7', available: false, version: null, notes: null, date: null }),
    );
    expect(signs()).toEqual([]);
    expect(toasts()).toEqual(['Ya tienes la ultima version (0.2.7)']);
  });

  it('the sensors companion switched on', async () => {
    vi.useFakeTimers();
    const bridge = installBridge();
    const enable = deferred<string>();
    bridge.answer('sensors_status', {
      enabled: false,
      pawnio_installed: true,
      helper_bundled: true,
      receiving_data: false,
      elevated: false,
      sensor_count: 0,
    });
    bridge.answer('sensors_enable', () => enable.promise);
    await show(<SensorsCard />);
    fireEvent.click(button('Activar sensores avanzados'));
    fireEvent.click(button('Activar (UAC)'));
    await seconds(6000);
    expect(signs()).toEqual(['Activando sensores...6 s']);
    expect(button('Activar sensores avanzados').disabled).toBe(true);
    await act(async () => enable.resolve('Sensores avanzados activados.'));
    expect(signs()).toEqual([]);
    expect(toasts()).toEqual(['Sensores avanzados activados.']);
  });
});
