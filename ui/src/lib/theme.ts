// The colour theme: five chosen colours from which every colour variable of the stylesheet
// is derived, kept in the browser's local storage.

export interface Theme {
  accent: string;
  bg: string;
  panel: string;
  line: string;
  text: string;
}

export type ThemeField = keyof Theme;

export const THEME_KEY = 'vantrel.theme';

export const themeFields: { key: ThemeField; label: string; hint: string }[] = [
  { key: 'accent', label: 'Color principal', hint: 'Botones, bordes activos, graficas y brillos' },
  { key: 'bg', label: 'Fondo', hint: 'Fondo general de la ventana' },
  { key: 'panel', label: 'Tarjetas', hint: 'Fondo de los paneles' },
  { key: 'line', label: 'Bordes', hint: 'Lineas y bordes de paneles, tablas y botones' },
  { key: 'text', label: 'Texto', hint: 'Color del texto (el texto secundario se calcula solo)' },
];

export const defaultTheme: Theme = {
  accent: '#39ff14',
  bg: '#07090a',
  panel: '#0f1316',
  line: '#222a30',
  text: '#e4ece6',
};

export const quickThemes: { name: string; theme: Theme }[] = [
  { name: 'Vantrel (verde)', theme: defaultTheme },
  {
    name: 'Cian',
    theme: { accent: '#00e5ff', bg: '#05090c', panel: '#0c1419', line: '#1c2a33', text: '#e2eef2' },
  },
  {
    name: 'Rojo',
    theme: { accent: '#ff3b3b', bg: '#0a0606', panel: '#150d0d', line: '#2e1c1c', text: '#f2e6e6' },
  },
  {
    name: 'Morado',
    theme: { accent: '#b45cff', bg: '#08060c', panel: '#120d19', line: '#261c33', text: '#ece6f4' },
  },
  {
    name: 'Naranja',
    theme: { accent: '#ff8a1f', bg: '#0a0805', panel: '#16110b', line: '#30251a', text: '#f4ede4' },
  },
  {
    name: 'Dorado',
    theme: { accent: '#ffd23f', bg: '#0a0905', panel: '#15130b', line: '#2f2a1a', text: '#f4f0e2' },
  },
  {
    name: 'Rosa',
    theme: { accent: '#ff4fa3', bg: '#0a0608', panel: '#170d12', line: '#311c27', text: '#f4e6ee' },
  },
  {
    name: 'Azul',
    theme: { accent: '#3d8bff', bg: '#05070c', panel: '#0c1119', line: '#1c2433', text: '#e4eaf4' },
  },
];

const COLOUR = /^#[0-9a-f]{6}$/i;
const FIELDS: ThemeField[] = ['accent', 'bg', 'panel', 'line', 'text'];

// Every value that reaches the stylesheet passes this check, so a tampered stored value can
// inject nothing but five plain colours.
export function isValidTheme(value: unknown): value is Theme {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return FIELDS.every((f) => typeof record[f] === 'string' && COLOUR.test(record[f] as string));
}

// Exactly the five fields in their order, in lower case, so that two equal themes also have
// equal JSON texts (the page compares themes by their text).
function normalised(theme: Theme): Theme {
  return {
    accent: theme.accent.toLowerCase(),
    bg: theme.bg.toLowerCase(),
    panel: theme.panel.toLowerCase(),
    line: theme.line.toLowerCase(),
    text: theme.text.toLowerCase(),
  };
}

export function sameTheme(a: Theme, b: Theme): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function channels(colour: string): [number, number, number] {
  return [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16)) as [number, number, number];
}

function hex2(n: number): string {
  return Math.min(255, Math.max(0, Math.round(n)))
    .toString(16)
    .padStart(2, '0');
}

export function mixColor(a: string, b: string, t: number): string {
  const ca = channels(a);
  const cb = channels(b);
  return '#' + ca.map((x, i) => hex2(x + (cb[i] - x) * t)).join('');
}

export function alphaColor(colour: string, alpha: number): string {
  return 'rgba(' + channels(colour).join(',') + ',' + String(alpha) + ')';
}

export function onAccentColor(colour: string): string {
  const [r, g, b] = channels(colour);
  return 0.299 * r + 0.587 * g + 0.114 * b > 140 ? '#031000' : '#ffffff';
}

// The fourteen variables a theme sets on the document's root element.
export function themeVariables(theme: Theme): [string, string][] {
  const t = normalised(theme);
  return [
    ['--neon', t.accent],
    ['--neon-dim', mixColor(t.accent, '#000000', 0.25)],
    ['--neon-glow', alphaColor(t.accent, 0.35)],
    ['--on-accent', onAccentColor(t.accent)],
    ['--accent-soft', alphaColor(t.accent, 0.07)],
    ['--accent-border', alphaColor(t.accent, 0.35)],
    ['--bg', t.bg],
    ['--panel', t.panel],
    ['--panel-2', mixColor(t.panel, '#ffffff', 0.03)],
    ['--panel-end', mixColor(t.panel, t.bg, 0.5)],
    ['--input-bg', mixColor(t.bg, t.panel, 0.5)],
    ['--line', t.line],
    ['--text', t.text],
    ['--muted', mixColor(t.text, t.bg, 0.45)],
  ];
}

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

// The stored theme, or the default one when nothing valid is stored. Never fails.
export function loadTheme(): Theme {
  try {
    const text = storage()?.getItem(THEME_KEY);
    if (text == null) return defaultTheme;
    const value: unknown = JSON.parse(text);
    return isValidTheme(value) ? normalised(value) : defaultTheme;
  } catch {
    return defaultTheme;
  }
}

// Shows a theme (the default one in place of an invalid one); stores nothing.
export function applyTheme(theme: unknown): void {
  const chosen = isValidTheme(theme) ? theme : defaultTheme;
  const style = document.documentElement.style;
  for (const [name, value] of themeVariables(chosen)) style.setProperty(name, value);
}

// Stores and shows a valid theme; an invalid one changes nothing. False when the browser
// refused to store it (then nothing is applied either).
export function saveTheme(theme: unknown): boolean {
  if (!isValidTheme(theme)) return false;
  const t = normalised(theme);
  try {
    const store = storage();
    if (!store) return false;
    store.setItem(THEME_KEY, JSON.stringify(t));
  } catch {
    return false;
  }
  applyTheme(t);
  return true;
}

// Forgets the stored theme and shows the default one. False when the stored theme could not
// be removed (it would come back at the next start).
export function resetTheme(): boolean {
  let removed = true;
  try {
    storage()?.removeItem(THEME_KEY);
  } catch {
    removed = false;
  }
  applyTheme(defaultTheme);
  return removed;
}
