import { describe, expect, it } from 'vitest';
import {
  THEME_KEY,
  applyTheme,
  defaultTheme,
  loadTheme,
  mixColor,
  onAccentColor,
  quickThemes,
  resetTheme,
  saveTheme,
  themeVariables,
} from '../src/lib/theme';

const rootVar = (name: string) => document.documentElement.style.getPropertyValue(name);
const theme = (name: string) => quickThemes.find((q) => q.name === name)!.theme;

describe('colour rules', () => {
  it('derive the documented values of the default theme', () => {
    expect(Object.fromEntries(themeVariables(defaultTheme))).toEqual({
      '--neon': '#39ff14',
      '--neon-dim': '#2bbf0f',
      '--neon-glow': 'rgba(57,255,20,0.35)',
      '--on-accent': '#031000',
      '--accent-soft': 'rgba(57,255,20,0.07)',
      '--accent-border': 'rgba(57,255,20,0.35)',
      '--bg': '#07090a',
      '--panel': '#0f1316',
      '--panel-2': '#161a1d',
      '--panel-end': '#0b0e10',
      '--input-bg': '#0b0e10',
      '--line': '#222a30',
      '--text': '#e4ece6',
      '--muted': '#818683',
    });
  });

  it('give dark text on a bright accent only above a luma of 140', () => {
    expect(onAccentColor(theme('Rosa').accent)).toBe('#031000'); // 141.2
    for (const name of ['Morado', 'Rojo', 'Azul'])
      expect(onAccentColor(theme(name).accent)).toBe('#ffffff');
  });

  it('round halves upward and clamp when mixing', () => {
    expect(mixColor('#000000', '#010101', 0.5)).toBe('#010101');
    expect(mixColor('#ffffff', '#ffffff', 2)).toBe('#ffffff');
  });
});

describe('loading, applying, saving and resetting', () => {
  it('applies the default theme when nothing is stored', () => {
    applyTheme(loadTheme());
    expect(rootVar('--neon-dim')).toBe('#2bbf0f');
    expect(rootVar('--muted')).toBe('#818683');
    expect(rootVar('--on-accent')).toBe('#031000');
  });

  it.each([
    ['not JSON', '{acc'],
    ['null', 'null'],
    ['an array', '[1,2]'],
    ['a five-digit colour', JSON.stringify({ ...defaultTheme, accent: '#12345' })],
    ['a colour word', JSON.stringify({ ...defaultTheme, accent: 'red' })],
    [
      'a missing field',
      JSON.stringify({ accent: '#ff0000', bg: '#000000', panel: '#111111', line: '#222222' }),
    ],
    ['a style injection', JSON.stringify({ ...defaultTheme, bg: '#000000; background: url(x)' })],
  ])('ignores a stored value that is %s and leaves it stored', (_what, text) => {
    localStorage.setItem(THEME_KEY, text);
    expect(loadTheme()).toEqual(defaultTheme);
    expect(localStorage.getItem(THEME_KEY)).toBe(text);
  });

  it('accepts upper case, other fields and another order, giving back the five fields in order', () => {
    const stored = {
      extra: 1,
      text: '#E4ECE6',
      line: '#222a30',
      accent: '#ABCDEF',
      panel: '#0f1316',
      bg: '#07090a',
    };
    localStorage.setItem(THEME_KEY, JSON.stringify(stored));
    expect(JSON.stringify(loadTheme())).toBe(
      JSON.stringify({ ...defaultTheme, accent: '#abcdef' }),
    );
  });

  it('applies the default theme in place of an invalid one', () => {
    applyTheme(theme('Cian'));
    applyTheme({ accent: 'red' });
    expect(rootVar('--neon')).toBe('#39ff14');
  });

  it('stores and applies a valid theme in field order; an invalid one changes nothing', () => {
    expect(saveTheme(theme('Morado'))).toBe(true);
    expect(localStorage.getItem(THEME_KEY)).toBe(
      '{"accent":"#b45cff","bg":"#08060c","panel":"#120d19","line":"#261c33","text":"#ece6f4"}',
    );
    expect(rootVar('--neon')).toBe('#b45cff');
    expect(saveTheme({ ...defaultTheme, line: '#zzzzzz' })).toBe(false);
    expect(JSON.parse(localStorage.getItem(THEME_KEY)!).accent).toBe('#b45cff');
    expect(rootVar('--neon')).toBe('#b45cff');
  });

  it('says so when the browser refuses to store', () => {
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new DOMException('lleno', 'QuotaExceededError');
    };
    try {
      expect(saveTheme(theme('Rojo'))).toBe(false);
    } finally {
      Storage.prototype.setItem = setItem;
    }
    expect(localStorage.getItem(THEME_KEY)).toBeNull();
  });

  it('reset removes the key and applies the default theme', () => {
    saveTheme(theme('Azul'));
    expect(resetTheme()).toBe(true);
    expect(localStorage.getItem(THEME_KEY)).toBeNull();
    expect(rootVar('--neon')).toBe('#39ff14');
  });
});
