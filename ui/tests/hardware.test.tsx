import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { HardwarePage } from '../src/pages/HardwarePage';
import { SnapshotProvider } from '../src/lib/snapshot';
import { ToastProvider } from '../src/lib/toast';
import type {
  CpuAdvice,
  HardwareInfo,
  ProcessGroup,
  SensorsStatus,
  Snapshot,
} from '../src/lib/types';
import { installBridge, type FakeBridge } from './fakeBridge';
import { sample } from './sample';

const flush = () => act(async () => {});
const toasts = () => [...document.querySelectorAll('.toast')].map((el) => el.textContent);
const stat = (label: string) =>
  [...document.querySelectorAll('.stat')].find(
    (c) => c.querySelector('.stat-label')!.textContent === label,
  )!;
const cardTitled = (title: string) =>
  [...document.querySelectorAll('.card')].find(
    (c) => c.querySelector('h3 > span')?.textContent === title,
  ) as HTMLElement;

const inventory: HardwareInfo = {
  cpu: { name: 'AMD Ryzen 7 7800X3D 8-Core Processor', cores: 8, threads: 16, max_mhz: 4201 },
  gpus: [
    {
      name: 'NVIDIA GeForce RTX 4070',
      vendor: 'NVIDIA',
      driver: '32.0.15.6094',
      date: '2024-08-14',
      refresh: 165,
      vram_mb: 12282,
    },
    {
      name: 'AMD Radeon(TM) Graphics',
      vendor: 'AMD',
      driver: '31.0.21912.14',
      date: '2024-05-07',
      refresh: 0,
      vram_mb: 512,
    },
  ],
  ram_total_mb: 31866,
  ram_modules: [
    { capacity_mb: 16384, speed_mhz: 6000, manufacturer: 'Kingston' },
    { capacity_mb: 16384, speed_mhz: 6000, manufacturer: 'Kingston' },
  ],
  os: 'Microsoft Windows 11 Pro',
  os_build: '22631',
  board_vendor: 'ASUSTeK COMPUTER INC.',
  board_model: 'ROG STRIX B650E-F GAMING WIFI',
  is_laptop: false,
};

const proc = (
  name: string,
  cpu: number,
  mem_mb: number,
  cls: ProcessGroup['class'] = 'app',
): ProcessGroup => ({
  name,
  count: 1,
  cpu,
  mem_mb,
  class: cls,
  can_close: cls !== 'protected',
});

const status = (over: Partial<SensorsStatus> = {}): SensorsStatus => ({
  enabled: false,
  pawnio_installed: false,
  helper_bundled: true,
  receiving_data: false,
  elevated: false,
  sensor_count: 0,
  ...over,
});

interface Setup {
  history?: Snapshot[];
  procs?: ProcessGroup[];
  sensors?: SensorsStatus | (() => SensorsStatus);
  advice?: CpuAdvice | (() => never);
  hardware?: HardwareInfo | (() => never);
}

async function show(setup: Setup = {}, more?: (b: FakeBridge) => void) {
  const bridge = installBridge();
  bridge.answer('get_history', setup.history ?? [sample()]);
  bridge.answer('get_hardware', setup.hardware ?? inventory);
  bridge.answer(
    'cpu_advice',
    setup.advice ??
      (() => {
        throw 'Esta funcion aun no esta disponible en esta version de Vantrel.';
      }),
  );
  bridge.answer('get_processes', setup.procs ?? []);
  bridge.answer('sensors_status', setup.sensors ?? status());
  more?.(bridge);
  render(
    <ToastProvider>
      <SnapshotProvider>
        <HardwarePage />
      </SnapshotProvider>
    </ToastProvider>,
  );
  await flush();
  return bridge;
}

const tab = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
const callsOf = (b: FakeBridge, name: string) => b.calls.filter((c) => c.name === name);

describe('HardwarePage, processor tab', () => {
  it('shows the inventory, the live figures and the wording without advice', async () => {
    await show({
      history: [
        sample({
          cpu_usage: 41.2,
          cpu_per_core: [12, 90],
          cpu_temp: 64,
          temp_source: 'LibreHardwareMonitor',
        }),
      ],
    });
    expect(
      screen
        .getAllByRole('button')
        .slice(0, 3)
        .map((b) => b.textContent),
    ).toEqual(['CPU Optimizer', 'GPU Optimizer', 'RAM Optimizer']);
    expect(cardTitled('Procesador').textContent).toBe(
      'ProcesadorAMD Ryzen 7 7800X3D 8-Core Processor8 nucleos \u00b7 16 hilos \u00b7 base 4201 MHz',
    );
    expect(stat('Uso total').querySelector('.stat-value')!.textContent).toBe('41%');
    expect(stat('Nucleo mas cargado').querySelector('.stat-value')!.className).toBe(
      'stat-value warn',
    );
    expect(stat('Temperatura').querySelector('.stat-sub')!.textContent).toBe(
      'LibreHardwareMonitor',
    );
    expect(cardTitled('Frecuencia y throttling').textContent).toContain(
      'Throttling termico: no detectado',
    );
    expect(cardTitled('Frecuencia y throttling').textContent).toContain(
      'Recomendaciones: plan de energia Maximum Performance o Balanced Gaming (seccion Energia), cerrar procesos que consumen CPU y mantener buena refrigeracion.',
    );
    // The advice command is not there yet: its card keeps waiting.
    expect(screen.getByText('Analizando procesador...')).toBeTruthy();
  });

  it.each([
    [[12, 97], '97', 'crit'],
    [[], '0', 'ok'],
    [[null, 30, null], '30', 'ok'],
  ])('the busiest processor of %j', async (cores, text, cls) => {
    await show({ history: [sample({ cpu_per_core: cores as number[] })] });
    const v = stat('Nucleo mas cargado').querySelector('.stat-value')!;
    expect(v.textContent).toBe(text + '%');
    expect(v.className).toBe('stat-value ' + cls);
  });

  it('before the first sample and with a failed inventory', async () => {
    await show({
      history: [],
      hardware: () => {
        throw 'json: invalid type: null';
      },
    });
    expect(screen.getByText('json: invalid type: null').className).toBe('notice crit');
    expect(stat('Nucleo mas cargado').querySelector('.stat-value')!.textContent).toBe('0%');
    expect(stat('Uso total').querySelector('.stat-value')!.textContent).toBe('\u2014');
    expect(cardTitled('Frecuencia y throttling').textContent).toContain(
      'Throttling termico: no evaluable sin sensor de temperatura',
    );
    tab('RAM Optimizer');
    expect(stat('RAM total').querySelector('.stat-value')!.textContent).toBe('\u2014');
    expect(stat('Disponible').querySelector('.stat-value')!.textContent).toBe('\u2014');
  });

  it('a thermal hint, and the plan advice of a processor that prefers the balanced plan', async () => {
    const advice: CpuAdvice = {
      kind: 'DualCcdX3d',
      label: 'Ryzen X3D de doble CCD',
      cpu_name: 'AMD Ryzen 9 7950X3D 16-Core Processor',
      is_laptop: false,
      on_battery: null,
      avoid_max_plan: true,
      summary: 'Deja que Windows reparta los hilos.',
      checks: [
        {
          name: 'Controlador de chipset',
          ok: false,
          detail: 'Sin V-Cache',
          action_url: 'https://www.amd.com/es/support',
        },
        { name: 'Modo de juego', ok: true, detail: 'Activado', action_url: null },
        { name: 'Bateria', ok: null, detail: 'No aplica', action_url: null },
      ],
    };
    const bridge = await show(
      { advice, history: [sample({ cpu_temp: 96, cpu_thermal_hint: true })] },
      (b) => b.answer('open_url', null),
    );
    expect(cardTitled('Frecuencia y throttling').textContent).toContain(
      'Throttling termico: probable (\u226595 \u00b0C)',
    );
    expect(cardTitled('Frecuencia y throttling').textContent).toContain(
      'Recomendaciones: plan Equilibrado de Windows',
    );
    expect(stat('Temperatura').querySelector('.stat-sub .crit')!.textContent).toBe(
      'Posible throttling termico',
    );
    const card = cardTitled('Ajustes segun tu procesador \u00b7 Ryzen X3D de doble CCD');
    expect(card.querySelector('h3 .badge')!.textContent).toBe('1 problema(s)');
    expect([...card.querySelectorAll('.check .badge')].map((b) => b.textContent)).toEqual([
      'Revisar',
      'OK',
      '?',
    ]);
    fireEvent.click(within(card).getByText('Abrir descarga oficial'));
    expect(callsOf(bridge, 'open_url')[0].args).toEqual({ url: 'https://www.amd.com/es/support' });
  });
});

describe('process tables', () => {
  const many = Array.from({ length: 30 }, (_, i) => proc('p' + i + '.exe', i, 1000 - i));

  it('the top 25 by the tab key; buttons only where a process may be closed', async () => {
    await show({ procs: [...many, proc('svchost.exe', 99, 2400, 'protected')] });
    const cpu = cardTitled('Procesos que mas CPU consumen');
    const rows = [...cpu.querySelectorAll('tbody tr')];
    expect(rows).toHaveLength(25);
    expect(rows[0].textContent).toContain('svchost.exe');
    expect(rows[0].querySelectorAll('button')).toHaveLength(0);
    expect(within(rows[0] as HTMLElement).getByText('Protegido')).toBeTruthy();
    expect([...rows[1].querySelectorAll('button')].map((b) => b.textContent)).toEqual([
      'Prioridad baja',
      'Cerrar',
    ]);
    expect(rows[1].querySelector('td:nth-child(3)')!.textContent).toBe('29.0%');
    expect(rows[1].querySelector('td:nth-child(3)')!.className).toBe('warn');
    expect(rows[24].querySelector('td:nth-child(3)')!.textContent).toBe('6.0%');
    expect(rows[24].querySelector('td:nth-child(3)')!.className).toBe('ok');

    tab('RAM Optimizer');
    const mem = cardTitled('Aplicaciones que mas memoria consumen');
    const memRows = [...mem.querySelectorAll('tbody tr')];
    expect(memRows).toHaveLength(25);
    expect(memRows[1].textContent).toContain('p0.exe');
    expect(mem.textContent).not.toContain('Prioridad baja');
  });

  it('ending a process asks first; lowering its priority does not', async () => {
    const bridge = await show({ procs: [proc('Spotify.exe', 42, 700, 'background')] }, (b) => {
      b.answer('end_process', 4);
      b.answer('set_priority', 3);
    });
    const row = cardTitled('Procesos que mas CPU consumen').querySelector(
      'tbody tr',
    ) as HTMLElement;
    expect(row.querySelector('td:nth-child(3)')!.className).toBe('crit');
    expect(within(row).getByText('Segundo plano').className).toBe('badge info');

    fireEvent.click(within(row).getByText('Cerrar'));
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('Cerrar Spotify.exe');
    expect(dialog.textContent).toContain(
      'Se cerraran todas las instancias de Spotify.exe. Los datos no guardados se perderan.',
    );
    fireEvent.click(within(dialog).getByText('Cancelar'));
    expect(callsOf(bridge, 'end_process')).toHaveLength(0);

    fireEvent.click(within(row).getByText('Cerrar'));
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Cerrar proceso'));
    await flush();
    expect(callsOf(bridge, 'end_process')[0].args).toEqual({ name: 'Spotify.exe' });
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(within(row).getByText('Prioridad baja'));
    await flush();
    expect(callsOf(bridge, 'set_priority')[0].args).toEqual({
      name: 'Spotify.exe',
      class: 'belownormal',
    });
    expect(toasts()).toEqual([
      'Spotify.exe: 4 proceso(s) cerrado(s)',
      'Spotify.exe: prioridad baja en 3 proceso(s)',
    ]);
  });

  it('an engine refusal is an error toast', async () => {
    await show({ procs: [proc('notepad.exe', 1, 20)] }, (b) =>
      b.answer('set_priority', () => {
        throw 'Nombre de proceso no valido';
      }),
    );
    fireEvent.click(screen.getByText('Prioridad baja'));
    await flush();
    expect(document.querySelector('.toast.err')!.textContent).toBe('Nombre de proceso no valido');
  });

  it('polls every three seconds on every tab and keeps the list when a poll fails', async () => {
    vi.useFakeTimers();
    let answer: () => ProcessGroup[] = () => [proc('a.exe', 1, 10)];
    const bridge = await show({}, (b) => b.answer('get_processes', () => answer()));
    expect(callsOf(bridge, 'get_processes')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(2999));
    expect(callsOf(bridge, 'get_processes')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(callsOf(bridge, 'get_processes')).toHaveLength(2);
    // One more poll every three seconds whichever tab is shown.
    const tabs = ['GPU Optimizer', 'RAM Optimizer', 'CPU Optimizer'];
    for (const [i, name] of tabs.entries()) {
      tab(name);
      await act(async () => vi.advanceTimersByTime(3000));
      expect(callsOf(bridge, 'get_processes'), name).toHaveLength(3 + i);
    }
    answer = () => {
      throw 'fallo';
    };
    await act(async () => vi.advanceTimersByTime(3000));
    tab('CPU Optimizer');
    expect(cardTitled('Procesos que mas CPU consumen').textContent).toContain('a.exe');
    expect(toasts()).toEqual([]);
  });

  it('memory candidates: closable background processes above 500 MB, largest first', async () => {
    await show({
      procs: [
        proc('OneDrive.exe', 0, 800, 'background'),
        proc('Spotify.exe', 0, 501, 'background'),
        proc('chrome.exe', 0, 2100, 'background'),
        proc('msedge.exe', 0, 500, 'background'),
        proc('Discord.exe', 0, 900, 'app'),
        proc('MsMpEng.exe', 0, 900, 'protected'),
      ],
    });
    tab('RAM Optimizer');
    expect(cardTitled('Gestion responsable de memoria').textContent).toContain(
      'Candidatos a cerrar antes de jugar: chrome.exe, OneDrive.exe, Spotify.exe.',
    );
  });
});

describe('graphics and memory tabs', () => {
  it('lists the adapters and the live GPU figures', async () => {
    await show({
      history: [
        sample({
          gpu: {
            name: 'NVIDIA GeForce RTX 4070',
            vendor: 'NVIDIA',
            usage: 97,
            temp: 86,
            clock_mhz: 2745,
            mem_clock_mhz: 10501,
            vram_used_mb: 7900,
            vram_total_mb: 8192,
            power_w: 186.4,
            power_limit_w: 200,
            thermal_throttle: false,
            power_throttle: true,
            source: 'nvidia-smi',
          },
        }),
      ],
    });
    tab('GPU Optimizer');
    expect(cardTitled('NVIDIA').textContent).toBe(
      'NVIDIANVIDIA GeForce RTX 4070Driver 32.0.15.6094 (2024-08-14) \u00b7 12.0 GB \u00b7 165 Hz',
    );
    expect(cardTitled('AMD').textContent).toBe(
      'AMDAMD Radeon(TM) GraphicsDriver 31.0.21912.14 (2024-05-07) \u00b7 0.5 GB ',
    );
    expect(stat('Temperatura').querySelector('.stat-value')!.className).toBe('stat-value crit');
    expect(cardTitled('Frecuencias').textContent).toBe(
      'FrecuenciasNucleo: 2745 MHzMemoria: 10501 MHzFuente: nvidia-smi',
    );
    expect(cardTitled('VRAM').textContent).toBe('VRAM7900 / 8192 MB');
    expect(cardTitled('VRAM').querySelector('.bar')!.className).toBe('bar crit');
    const limits = cardTitled('Limitaciones termicas / energeticas').textContent;
    expect(limits).toContain('Potencia: 186 W de 200 W de limite');
    expect(limits).toContain('Limitacion termica: no');
    expect(limits).toContain('Limitacion por potencia: activa (normal bajo carga maxima)');
  });

  it('without GPU telemetry', async () => {
    await show();
    tab('GPU Optimizer');
    expect(cardTitled('Frecuencias').textContent).toContain('Fuente: sin telemetria');
    expect(cardTitled('VRAM').querySelector('.bar')).toBeNull();
    const limits = cardTitled('Limitaciones termicas / energeticas').textContent;
    expect(limits).toContain('Limitacion termica: \u2014');
    expect(limits).toContain('Limitacion por potencia: \u2014');
  });

  it('memory figures from the sample and the modules from the inventory', async () => {
    await show({ history: [sample({ ram_total_mb: 32693, ram_used_mb: 29000 })] });
    tab('RAM Optimizer');
    expect(stat('RAM total').textContent).toBe(
      'RAM total31.9GB16.0 GB @ 6000 MHz \u00b7 16.0 GB @ 6000 MHz',
    );
    expect(stat('Utilizada').querySelector('.stat-value')!.className).toBe('stat-value warn');
    expect(stat('Disponible').querySelector('.stat-value')!.textContent).toBe('3.6GB');
    expect(cardTitled('Velocidad de memoria').textContent).toContain('Configurada a 6000 MHz.');
  });
});

describe('SensorsCard', () => {
  const card = () => cardTitled('Sensores avanzados (opcional)');
  const button = (name: string) =>
    within(card()).getByRole('button', { name }) as HTMLButtonElement;

  it.each([
    [
      status({ enabled: true, receiving_data: true, sensor_count: 6, pawnio_installed: true }),
      'badge ok',
      ' Activos \u00b7 6 sensores',
    ],
    [status({ enabled: true }), 'badge warn', 'Activados, esperando datos'],
    [status(), 'badge', 'Desactivados'],
  ])('its badge for %o', async (s, cls, text) => {
    await show({ sensors: s });
    const badge = card().querySelector('h3 .badge')!;
    expect(badge.className).toBe(cls);
    expect(badge.textContent).toBe(text);
  });

  it('cannot be switched on while no status is known or the program is not shipped', async () => {
    await show({
      sensors: () => {
        throw 'fallo';
      },
    });
    expect(button('Activar sensores avanzados').disabled).toBe(true);
    cleanup();
    await show({ sensors: status({ helper_bundled: false }) });
    expect(button('Activar sensores avanzados').disabled).toBe(true);
  });

  it('switches on after the confirmation that names the driver and its source', async () => {
    let current = status();
    const bridge = await show({ sensors: () => current }, (b) =>
      b.answer('sensors_enable', () => {
        current = status({
          enabled: true,
          receiving_data: true,
          sensor_count: 6,
          pawnio_installed: true,
        });
        return 'Sensores avanzados activados.';
      }),
    );
    expect(card().textContent).toContain(
      '\u2014 se descarga de su web oficial y se verifica su firma. Solo lectura',
    );
    fireEvent.click(button('Activar sensores avanzados'));
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain(
      'Instalar el driver PawnIO (de pawnio.eu, firma verificada).',
    );
    expect(dialog.textContent).toContain(
      'Copiar el lector de sensores de Vantrel a C:\\Program Files\\Vantrel\\Sensors.',
    );
    expect(dialog.textContent).toContain(
      'Crear la tarea programada VantrelSensors, que se inicia con la app y se cierra sola al salir.',
    );
    fireEvent.click(within(dialog).getByText('Activar (UAC)'));
    await flush();
    await flush();
    expect(callsOf(bridge, 'sensors_enable')).toHaveLength(1);
    expect(toasts()).toEqual(['Sensores avanzados activados.']);
    expect(card().querySelector('h3 .badge')!.textContent).toBe(' Activos \u00b7 6 sensores');
    expect(card().textContent).toContain('\u2014 ya instalado en este equipo');

    fireEvent.click(button('Desactivar'));
    expect(screen.getByRole('dialog').textContent).toContain(
      'Se eliminan la tarea programada y el lector de sensores.',
    );
  });

  it('a refused switch is an error toast and the status is asked for again', async () => {
    const bridge = await show({ sensors: status({ enabled: true, pawnio_installed: true }) }, (b) =>
      b.answer('sensors_disable', () => {
        throw 'Operacion con permisos de administrador cancelada o fallida. ';
      }),
    );
    const before = callsOf(bridge, 'sensors_status').length;
    fireEvent.click(button('Desactivar'));
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Desactivar (UAC)'));
    await flush();
    await flush();
    expect(document.querySelector('.toast.err')).not.toBeNull();
    expect(callsOf(bridge, 'sensors_status').length).toBe(before + 1);
  });

  // Retrying may install the driver: without it installed, it asks like switching on does.
  it('retries directly only when the driver is already installed', async () => {
    const bridge = await show({ sensors: status({ enabled: true }) }, (b) =>
      b.answer('sensors_enable', 'ok'),
    );
    fireEvent.click(button('Reintentar'));
    expect(screen.getByRole('dialog').textContent).toContain('Instalar el driver PawnIO');
    expect(callsOf(bridge, 'sensors_enable')).toHaveLength(0);
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Cancelar'));

    cleanup();
    const again = await show({ sensors: status({ enabled: true, pawnio_installed: true }) }, (b) =>
      b.answer('sensors_enable', 'ok'),
    );
    fireEvent.click(button('Reintentar'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await flush();
    expect(callsOf(again, 'sensors_enable')).toHaveLength(1);
  });
});
