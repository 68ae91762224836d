import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { DriversPage } from '../src/pages/DriversPage';
import {
  canDownload,
  driverStatusClass,
  statusCounts,
  visibleDrivers,
  type DownloadResult,
  type DriverEntry,
} from '../src/lib/drivers';
import { ToastProvider } from '../src/lib/toast';
import { deferred, installBridge, type FakeBridge } from './fakeBridge';
import { NOT_BUILT, callsOf, cardTitled, flush, toasts } from './tuning';

const driver = (over: Partial<DriverEntry> = {}): DriverEntry => ({
  device: 'Realtek High Definition Audio',
  manufacturer: 'Realtek Semiconductor Corp.',
  version: '6.0.9549.1',
  date: '2024-05-01',
  class: 'MEDIA',
  signed: true,
  signer: 'Microsoft Windows Hardware Compatibility Publisher',
  category: 'Audio',
  age_days: 300,
  status: 'Al dia (por antiguedad)',
  vendor_version: '',
  ...over,
});

const list: DriverEntry[] = [
  driver(),
  driver({
    device: 'NVIDIA GeForce RTX 4070',
    manufacturer: 'NVIDIA',
    version: '32.0.15.6094',
    category: 'GPU',
    class: 'Display',
    age_days: 200,
    status: 'Revisar (GPU > 6 meses)',
    vendor_version: '560.94',
  }),
  driver({ device: 'NVIDIA High Definition Audio', manufacturer: 'NVIDIA' }),
  driver({
    device: 'Virtual <b>Cable</b>',
    manufacturer: 'Muzychenko',
    signed: false,
    signer: '',
    status: 'Sin firma',
  }),
  driver({ device: 'Stream Proxy', date: '', age_days: -1, status: 'Fecha desconocida' }),
  driver({ device: 'Stream Proxy', date: '', age_days: -1, status: 'Fecha desconocida' }),
];

const trusted: DownloadResult = {
  path: 'C:\\Users\\jose\\AppData\\Local\\Vantrel\\downloads\\setup.exe',
  sha256: 'ab'.repeat(32),
  status: 'Valid',
  signer_subject: 'CN=NVIDIA Corporation, O=NVIDIA Corporation',
  issuer: 'CN=DigiCert',
  thumbprint: 'A1',
  vendor_match: true,
  trusted: true,
  message: 'Firma valida y firmante coherente con el fabricante.',
};

describe('the driver lists', () => {
  it('colours a status by how its text begins', () => {
    const cases: [string, string][] = [
      ['Al dia (por antiguedad)', 'ok'],
      ['Revisar', 'warn'],
      ['Revisar (GPU > 6 meses)', 'warn'],
      ['Antiguo (> 2.5 anos)', 'crit'],
      ['Sin firma', 'crit'],
      ['Fecha desconocida', ''],
      ['al dia', ''],
    ];
    for (const [status, cls] of cases) expect(driverStatusClass(status)).toBe(cls);
  });

  it('filters by tab and by device and maker together, in any case, keeping the order', () => {
    const devices = (tab: string, q: string) => visibleDrivers(list, tab, q).map((d) => d.device);
    expect(devices('Todos', 'nvidia')).toEqual([
      'NVIDIA GeForce RTX 4070',
      'NVIDIA High Definition Audio',
    ]);
    expect(devices('Audio', 'NVIDIA')).toEqual(['NVIDIA High Definition Audio']);
    // Device, a blank, manufacturer: a search may run across the two.
    expect(devices('Audio', 'audio realtek')).toEqual(['Realtek High Definition Audio']);
    expect(devices('Audio', 'audio muzy')).toEqual([]);
    expect(devices('Todos', 'CABLE</B> MUZY')).toEqual(['Virtual <b>Cable</b>']);
    expect(devices('Red', '')).toEqual([]);
    expect(devices('Todos', '').length).toBe(6);
  });

  it('counts each status in the order it first occurs', () => {
    expect(statusCounts(list)).toEqual([
      ['Al dia (por antiguedad)', 2],
      ['Revisar (GPU > 6 meses)', 1],
      ['Sin firma', 1],
      ['Fecha desconocida', 2],
    ]);
  });

  it('sends only an address beginning exactly with https://', () => {
    expect(canDownload('https://www.nvidia.com/a.exe')).toBe(true);
    expect(canDownload(' https://www.nvidia.com/a.exe')).toBe(false);
    expect(canDownload('HTTPS://www.nvidia.com/a.exe')).toBe(false);
    expect(canDownload('http://www.nvidia.com/a.exe')).toBe(false);
  });
});

async function show(setup?: (b: FakeBridge) => void) {
  const bridge = installBridge();
  bridge.answer('drivers_list', list);
  bridge.answer('driver_sources', [
    { name: 'NVIDIA (GeForce)', url: 'https://www.nvidia.com/x', note: 'Compara' },
  ]);
  bridge.answer('driver_history', []);
  bridge.answer('open_url', null);
  bridge.answer('open_device_manager', null);
  bridge.answer('driver_download', trusted);
  bridge.answer('driver_launch', null);
  bridge.answer('create_restore_point', () => {
    throw NOT_BUILT;
  });
  setup?.(bridge);
  render(
    <ToastProvider>
      <DriversPage />
    </ToastProvider>,
  );
  await flush();
  return bridge;
}

const linkField = () => screen.getByLabelText('Enlace del instalador') as HTMLInputElement;
const downloadButton = () =>
  screen.getByRole('button', { name: /Descargar y verificar|Descargando/ }) as HTMLButtonElement;

describe('the driver center', () => {
  it('shows counts, the table and machine texts as text', async () => {
    await show();
    const stats = [...document.querySelectorAll('.card.stat')].map((c) => c.textContent);
    expect(stats).toEqual([
      'Drivers analizados6',
      'Al dia (por antiguedad)2',
      'Revisar (GPU > 6 meses)1',
      'Sin firma1',
      'Fecha desconocida2',
    ]);
    const unknown = [...document.querySelectorAll('.card.stat')][4].querySelector('.stat-value')!;
    expect(unknown.className).toBe('stat-value');
    expect(screen.getByText('NVIDIA 560.94').className).toBe('ok');
    // A name with markup stays its own text.
    expect(screen.getByText('Virtual <b>Cable</b>')).toBeTruthy();
    expect(document.querySelector('td b')).toBeNull();
    // No age line for a driver without a date; both same-named rows listed.
    const proxies = screen.getAllByText('Stream Proxy');
    expect(proxies.length).toBe(2);
    expect(proxies[0].closest('tr')!.textContent).not.toContain('dias');

    fireEvent.click(screen.getByRole('button', { name: 'GPU' }));
    expect(screen.queryByText('Stream Proxy')).toBeNull();
    expect(screen.getByText('NVIDIA GeForce RTX 4070')).toBeTruthy();
  });

  it('a failed list shows its error and dashes', async () => {
    await show((b) =>
      b.answer('drivers_list', () => {
        throw 'powershell fallo';
      }),
    );
    expect(screen.getByText('powershell fallo')).toBeTruthy();
    expect(document.querySelectorAll('.card.stat').length).toBe(1);
    expect(document.querySelector('.card.stat')!.textContent).toBe('Drivers analizados\u2014');
  });

  it('opens sources and the Device Manager, toasting a refusal', async () => {
    const b = await show((b) =>
      b.answer('open_url', () => {
        throw "'x' no esta en la lista de dominios oficiales de fabricantes";
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Abrir' }));
    fireEvent.click(screen.getByRole('button', { name: 'Administrador de dispositivos' }));
    await flush();
    expect(callsOf(b, 'open_url')[0].args).toEqual({ url: 'https://www.nvidia.com/x' });
    expect(callsOf(b, 'open_device_manager').length).toBe(1);
    expect(toasts()).toEqual(["!'x' no esta en la lista de dominios oficiales de fabricantes"]);
  });

  it('downloads a trusted installer and installs it with the shown result own address', async () => {
    const pending = deferred<DownloadResult>();
    const b = await show((b) => b.answer('driver_download', () => pending.promise));
    expect(downloadButton().disabled).toBe(true);
    fireEvent.change(linkField(), { target: { value: ' https://www.nvidia.com/a.exe' } });
    expect(downloadButton().disabled).toBe(true);
    fireEvent.change(linkField(), { target: { value: 'https://www.nvidia.com/a.exe  ' } });
    fireEvent.click(downloadButton());
    expect(downloadButton().textContent).toBe('Descargando...');
    expect(downloadButton().disabled).toBe(true);
    await act(async () => pending.resolve(trusted));
    expect(callsOf(b, 'driver_download')[0].args).toEqual({ url: 'https://www.nvidia.com/a.exe' });
    expect(screen.getByText('Verificacion correcta')).toBeTruthy();
    expect(screen.getByText('Confiable')).toBeTruthy();
    expect(callsOf(b, 'driver_history').length).toBe(2);

    // The field changes after the download: the start still names where the file came from.
    fireEvent.change(linkField(), { target: { value: 'https://www.nvidia.com/otro.exe' } });
    fireEvent.click(screen.getByRole('button', { name: 'Instalar...' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText(trusted.signer_subject)).toBeTruthy();
    fireEvent.click(within(dialog).getByText('Crear punto de restauracion e instalar'));
    await flush();
    expect(callsOf(b, 'create_restore_point')[0].args).toEqual({ reason: 'Instalacion de driver' });
    expect(callsOf(b, 'driver_launch')[0].args).toEqual({
      path: trusted.path,
      url: 'https://www.nvidia.com/a.exe',
    });
    expect(toasts()).toEqual([
      'Instalador descargado y verificado',
      '!Punto de restauracion no creado: ' + NOT_BUILT,
      'Instalador iniciado. Sigue los pasos del fabricante.',
    ]);
    expect(callsOf(b, 'driver_history').length).toBe(3);
  });

  it('a refused file shows its verdict without an install button; a refused address only toasts', async () => {
    const refused: DownloadResult = {
      ...trusted,
      status: 'NotSigned',
      signer_subject: '',
      issuer: '',
      trusted: false,
      vendor_match: false,
      message: 'Firma digital NO valida (NotSigned). No se permite instalar.',
    };
    const b = await show((b) => b.answer('driver_download', refused));
    fireEvent.change(linkField(), { target: { value: 'https://www.nvidia.com/a.exe' } });
    fireEvent.click(downloadButton());
    await flush();
    expect(screen.getByText('Verificacion fallida')).toBeTruthy();
    expect(screen.getByText('Bloqueado')).toBeTruthy();
    expect(screen.queryByText('Instalar...')).toBeNull();
    expect(toasts()).toEqual(['!' + refused.message]);
    expect(cardTitled('Descarga e instalacion asistida').textContent).toContain('Firmante\u2014');

    b.answer('driver_download', () => {
      throw 'La descarga redirigio a un sitio no oficial (https://evil.example/); se elimino el archivo.';
    });
    fireEvent.click(downloadButton());
    await flush();
    expect(screen.queryByText('Verificacion fallida')).toBeNull();
    expect(toasts()[1]).toBe(
      '!La descarga redirigio a un sitio no oficial (https://evil.example/); se elimino el archivo.',
    );
  });

  it('a failed start is toasted; a created restore point too', async () => {
    const b = await show((b) => {
      b.answer('create_restore_point', 'Punto creado');
      b.answer('driver_launch', () => {
        throw 'El archivo cambio desde la descarga. No se permite instalar.';
      });
    });
    fireEvent.change(linkField(), { target: { value: 'https://www.nvidia.com/a.exe' } });
    fireEvent.click(downloadButton());
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Instalar...' }));
    fireEvent.click(screen.getByText('Crear punto de restauracion e instalar'));
    await flush();
    expect(toasts().slice(1)).toEqual([
      'Punto de restauracion creado',
      '!El archivo cambio desde la descarga. No se permite instalar.',
    ]);
    expect(callsOf(b, 'driver_history').length).toBe(2);
  });

  it('lists the history newest first as the engine gives it', async () => {
    await show((b) =>
      b.answer('driver_history', [
        {
          id: 2,
          at: '2025-03-01T14:05:09+01:00',
          device: 'C:\\d\\a.exe',
          action: 'instalador iniciado por el usuario',
          detail: 'https://www.nvidia.com/a.exe',
        },
        {
          id: 1,
          at: '2025-03-01T14:00:00+01:00',
          device: 'https://www.nvidia.com/a.exe',
          action: 'descargado y verificado',
          detail: 'CN=x | sha256 ab | ok',
        },
      ]),
    );
    const rows = [...cardTitled('Historial de actualizaciones').querySelectorAll('tbody tr')];
    expect(rows.map((r) => r.querySelectorAll('td')[2].textContent)).toEqual([
      'instalador iniciado por el usuario',
      'descargado y verificado',
    ]);
  });
});
