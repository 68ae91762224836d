// Records of the tuning commands as the engine writes them, and small page helpers shared by
// the tests of the Optimize, Windows, Energy and Safety pages.
import { act } from '@testing-library/react';
import type {
  ChangeLogEntry,
  CpuAdvice,
  HardwareInfo,
  ServiceItem,
  StartupItem,
  SystemAnalysis,
  Tweak,
} from '../src/lib/types';
import type { FakeBridge } from './fakeBridge';

export const NOT_BUILT = 'Esta funcion aun no esta disponible en esta version de Vantrel.';

export const flush = () => act(async () => {});
export const toasts = () =>
  [...document.querySelectorAll('.toast')].map(
    (el) => (el.className === 'toast err' ? '!' : '') + el.textContent,
  );
export const callsOf = (b: FakeBridge, name: string) => b.calls.filter((c) => c.name === name);
export const cardTitled = (title: string) =>
  [...document.querySelectorAll('.card')].find(
    (c) => c.querySelector(':scope > h3 > span')?.textContent === title,
  ) as HTMLElement;
export const cardStarting = (title: string) =>
  [...document.querySelectorAll('.card')].find((c) =>
    c.querySelector(':scope > h3 > span')?.textContent?.startsWith(title),
  ) as HTMLElement;

export function tweak(id: string, over: Partial<Tweak> = {}): Tweak {
  const kind = id.startsWith('reg:')
    ? 'registry'
    : id.startsWith('power:')
      ? 'power'
      : id.startsWith('startup:')
        ? 'startup'
        : 'service';
  return {
    id,
    kind,
    category: 'Juegos',
    title: 'Titulo de ' + id,
    what: 'Cambia ' + id,
    why: 'Por ' + id,
    benefit: 'Beneficio de ' + id,
    risk: 'Riesgo de ' + id,
    admin: false,
    reboot: false,
    applied: false,
    recommended: false,
    ...over,
  };
}

// A fresh machine's catalogue: seven registry rows (the first three recommended), the power
// row, one enabled start-up entry and one automatic service.
export function freshCatalog(): Tweak[] {
  return [
    tweak('reg:game_mode', { title: 'Activar Modo Juego de Windows', recommended: true }),
    tweak('reg:game_dvr_off', {
      title: 'Desactivar grabacion en segundo plano de Xbox Game Bar (Game DVR)',
      recommended: true,
    }),
    tweak('reg:gamebar_tips_off', {
      title: 'Ocultar avisos y panel de inicio de Xbox Game Bar',
      recommended: true,
    }),
    tweak('reg:bg_apps_off', { category: 'Segundo plano' }),
    tweak('reg:hags_on', {
      title: 'Activar programacion de GPU acelerada por hardware (HAGS)',
      category: 'GPU',
      admin: true,
      reboot: true,
    }),
    tweak('reg:mouse_accel_off', { category: 'Entrada' }),
    tweak('reg:transparency_off', { category: 'Interfaz' }),
    tweak('power:maximum', {
      title: 'Usar plan de energia de maximo rendimiento',
      category: 'Energia',
      recommended: true,
    }),
    tweak('startup:Spotify', {
      title: 'Desactivar inicio automatico: Spotify',
      category: 'Inicio',
      recommended: true,
    }),
    tweak('svc:Fax', {
      title: 'Servicio Fax -> inicio Manual',
      category: 'Servicios',
      admin: true,
    }),
  ];
}

export function entry(name: string, over: Partial<StartupItem> = {}): StartupItem {
  return {
    name,
    command: '"C:\\Program Files\\' + name + '\\' + name + '.exe" --minimized',
    scope: 'usuario',
    enabled: true,
    protected: false,
    heavy_hint: false,
    ...over,
  };
}

export function service(name: string, start_mode: string, over: Partial<ServiceItem> = {}) {
  return { name, display: 'Servicio ' + name, start_mode, state: 'Stopped', ...over };
}

let nextId = 1;
export function change(tweak_id: string, over: Partial<ChangeLogEntry> = {}): ChangeLogEntry {
  return {
    id: nextId++,
    tweak_id,
    title: 'Cambio ' + tweak_id,
    backup: '{"kind":"Note"}',
    applied_at: '2025-03-01T10:15:30+01:00',
    restored_at: null,
    ...over,
  };
}

export const hardware: HardwareInfo = {
  cpu: { name: 'AMD Ryzen 7 5800X 8-Core Processor', cores: 8, threads: 16, max_mhz: 3801 },
  gpus: [
    {
      name: 'NVIDIA GeForce RTX 3070',
      vendor: 'NVIDIA',
      driver: '32.0.15.6094',
      date: '2024-08-14',
      refresh: 144,
      vram_mb: 8192,
    },
    {
      name: 'Microsoft Basic Display Adapter',
      vendor: 'Microsoft',
      driver: '10.0.22621.1',
      date: '2006-06-21',
      refresh: 0,
      vram_mb: 0,
    },
  ],
  ram_total_mb: 32768,
  ram_modules: [
    { capacity_mb: 16384, speed_mhz: 3200, manufacturer: 'Corsair' },
    { capacity_mb: 16384, speed_mhz: 3200, manufacturer: 'Corsair' },
  ],
  os: 'Microsoft Windows 11 Pro',
  os_build: '22631',
  board_vendor: 'Micro-Star International Co., Ltd.',
  board_model: 'MAG B550 TOMAHAWK',
  is_laptop: false,
};

export const standardAdvice: CpuAdvice = {
  kind: 'Standard',
  label: 'Procesador estandar',
  cpu_name: 'AMD Ryzen 7 5800X 8-Core Processor',
  is_laptop: false,
  on_battery: null,
  avoid_max_plan: false,
  summary: 'Sin requisitos especiales de planificacion.',
  checks: [],
};

// An answer of `analyze` on a fresh desktop.
export function analysis(over: Partial<SystemAnalysis> = {}): SystemAnalysis {
  return {
    hardware,
    tweaks: freshCatalog(),
    findings: [
      {
        severity: 'high',
        title: 'Disco C:\\ casi lleno (9% libre)',
        detail:
          'Quedan 43 GB. Poco espacio degrada el rendimiento de SSD, actualizaciones y archivos temporales del juego.',
      },
      {
        severity: 'medium',
        title: 'Disco D:\\ con poco espacio (15% libre)',
        detail: 'Quedan 150 GB; conviene mantener >20% libre en SSD.',
      },
      {
        severity: 'info',
        title: 'Temperatura de CPU no disponible',
        detail: 'Windows no expone este sensor sin un driver.',
      },
    ],
    hogs: [
      {
        name: 'chrome.exe',
        count: 12,
        cpu: 7.25,
        mem_mb: 2100,
        class: 'background',
        can_close: true,
      },
      { name: 'Discord.exe', count: 3, cpu: null, mem_mb: 900, class: 'app', can_close: true },
    ],
    snapshot: null,
    cpu: standardAdvice,
    ...over,
  };
}
