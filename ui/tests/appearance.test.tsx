import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { AppearancePage } from '../src/pages/AppearancePage';
import { THEME_KEY, quickThemes, saveTheme } from '../src/lib/theme';
import { ToastProvider } from '../src/lib/toast';

const rootVar = (name: string) => document.documentElement.style.getPropertyValue(name);
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const chip = (name: string) => screen.getByText(name).closest('button') as HTMLButtonElement;
const activeChips = () =>
  [...document.querySelectorAll('.theme-chip.active')].map((el) => el.textContent);
const toasts = () => [...document.querySelectorAll('.toast')].map((el) => el.textContent);

function renderPage() {
  return render(
    <ToastProvider>
      <AppearancePage />
    </ToastProvider>,
  );
}

describe('AppearancePage', () => {
  it('opens clean with the stored theme active and applies nothing', () => {
    saveTheme(quickThemes[3].theme); // Morado
    document.documentElement.removeAttribute('style');
    renderPage();
    expect(activeChips()).toEqual(['Morado']);
    expect(button('Guardar').disabled).toBe(true);
    expect(button('Deshacer').disabled).toBe(true);
    expect(rootVar('--neon')).toBe('');
  });

  it('previews a quick theme live; undo brings the saved colours back', () => {
    renderPage();
    fireEvent.click(chip('Rosa'));
    expect(rootVar('--neon')).toBe('#ff4fa3');
    expect(rootVar('--on-accent')).toBe('#031000');
    expect(activeChips()).toEqual(['Rosa']);
    expect(button('Guardar').disabled).toBe(false);
    fireEvent.click(button('Deshacer'));
    expect(rootVar('--neon')).toBe('#39ff14');
    expect(activeChips()).toEqual(['Vantrel (verde)']);
    expect(button('Guardar').disabled).toBe(true);
    expect(button('Deshacer').disabled).toBe(true);
  });

  it('is clean again when the chosen quick theme equals the saved one, without saving', () => {
    renderPage();
    fireEvent.click(chip('Azul'));
    fireEvent.click(chip('Vantrel (verde)'));
    expect(button('Guardar').disabled).toBe(true);
    expect(localStorage.getItem(THEME_KEY)).toBeNull();
  });

  it('changes one colour through its picker and saves it', () => {
    renderPage();
    fireEvent.change(screen.getByLabelText('Fondo'), { target: { value: '#101010' } });
    expect(screen.getByText('#101010')).toBeTruthy();
    expect(rootVar('--bg')).toBe('#101010');
    expect(rootVar('--panel-end')).toBe('#101213');
    expect(activeChips()).toEqual([]);
    fireEvent.click(button('Guardar'));
    expect(JSON.parse(localStorage.getItem(THEME_KEY)!).bg).toBe('#101010');
    expect(toasts()).toEqual(['Colores guardados']);
    expect(button('Guardar').disabled).toBe(true);
    expect(button('Deshacer').disabled).toBe(true);
  });

  it('does not claim a save that the browser refused', () => {
    renderPage();
    fireEvent.click(chip('Cian'));
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('lleno', 'QuotaExceededError');
    });
    fireEvent.click(button('Guardar'));
    spy.mockRestore();
    expect(toasts()).toHaveLength(1);
    expect(toasts()[0]).not.toBe('Colores guardados');
    expect(document.querySelector('.toast.err')).not.toBeNull();
    expect(button('Guardar').disabled).toBe(false);
  });

  it('resets to the colours of Vantrel and forgets the stored theme', () => {
    saveTheme(quickThemes[2].theme); // Rojo
    renderPage();
    fireEvent.click(button('Volver a los colores de Vantrel'));
    expect(localStorage.getItem(THEME_KEY)).toBeNull();
    expect(activeChips()).toEqual(['Vantrel (verde)']);
    expect(rootVar('--neon')).toBe('#39ff14');
    expect(toasts()).toEqual(['Colores originales de Vantrel restaurados']);
  });

  it('shows the stored theme again when reopened after an unsaved preview, leaving the preview on screen', () => {
    const first = renderPage();
    fireEvent.click(chip('Dorado'));
    first.unmount();
    renderPage();
    expect(rootVar('--neon')).toBe('#ffd23f');
    expect(activeChips()).toEqual(['Vantrel (verde)']);
    expect((screen.getByLabelText('Color principal') as HTMLInputElement).value).toBe('#39ff14');
    expect(button('Guardar').disabled).toBe(true);
  });
});
