// The page table: the sidebar's entries and the top bar's headings, in display order.

export type PageId =
  'dash' | 'opt' | 'wz' | 'hw' | 'energy' | 'drivers' | 'win' | 'bench' | 'safe' | 'look';

export interface NavItem {
  id: PageId;
  label: string;
  ico: string;
  title: string;
  sub: string;
}

export const navItems: NavItem[] = [
  {
    id: 'dash',
    label: 'Dashboard',
    ico: '\u25C9',
    title: 'Dashboard',
    sub: 'Telemetria en tiempo real del sistema',
  },
  {
    id: 'opt',
    label: 'Optimize My PC',
    ico: '\u26A1',
    title: 'Optimize My PC',
    sub: 'Analisis guiado y optimizaciones seguras con restauracion',
  },
  {
    id: 'wz',
    label: 'Warzone',
    ico: '\u25CE',
    title: 'Warzone Optimizer',
    sub: 'Perfiles, recomendaciones y cuellos de botella para Call of Duty: Warzone',
  },
  {
    id: 'hw',
    label: 'CPU \u00B7 GPU \u00B7 RAM',
    ico: '\u25A3',
    title: 'Hardware',
    sub: 'CPU, GPU y memoria: estado, procesos y recomendaciones',
  },
  {
    id: 'energy',
    label: 'Energia',
    ico: '\u21AF',
    title: 'Energy Manager',
    sub: 'Planes de energia y consumo medido',
  },
  {
    id: 'drivers',
    label: 'Drivers',
    ico: '\u2B22',
    title: 'Driver Center',
    sub: 'Inventario, fuentes oficiales y descarga verificada',
  },
  {
    id: 'win',
    label: 'Windows',
    ico: '\u25A4',
    title: 'Windows Optimizer',
    sub: 'Inicio, servicios, Game Mode, Game Bar y almacenamiento',
  },
  {
    id: 'bench',
    label: 'Benchmark',
    ico: '\u25B2',
    title: 'Benchmark y comparacion',
    sub: 'Mide antes y despues; sin mediciones inventadas',
  },
  {
    id: 'safe',
    label: 'Seguridad',
    ico: '\u26E8',
    title: 'Seguridad y restauracion',
    sub: 'Puntos de restauracion, registro de cambios y reversion',
  },
  {
    id: 'look',
    label: 'Apariencia',
    ico: '\u25D0',
    title: 'Apariencia',
    sub: 'Colores de la app: tema rapido o personalizado',
  },
];

export function navItem(id: PageId): NavItem {
  return navItems.find((n) => n.id === id) ?? navItems[0];
}
