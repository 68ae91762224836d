// The Windows page in headless Chromium over `vantrel --serve` on a new simulated machine: a
// registry tweak applied and restored, one refused at the consent prompt, a start-up entry and
// a service, each checked in the page and in the simulated machine.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import {
  artifacts,
  chromiumPath,
  newMachine,
  openInterface,
  prompts,
  readJson,
  setMachineState,
  sleep,
  toast,
} from './support.mjs';

const REFUSED = 'Operacion con permisos de administrador cancelada o fallida. ';

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

async function open() {
  const app = await openInterface(browser, newMachine());
  const { page } = app;
  await page.locator('.sidebar .nav-btn').filter({ hasText: 'Windows' }).click();
  await page.locator('.topbar h1').getByText('Windows Optimizer', { exact: true }).waitFor();
  return app;
}

const startMode = (machine, name) =>
  readJson(machine, 'services.json').services.find((s) => s.name === name).start_mode;

const card = (page, title) => page.locator('.tweak').filter({ hasText: title });
const startupRow = (page, name, scope) =>
  page
    .locator('table.startup tbody tr')
    .filter({ hasText: name })
    .filter({ has: page.locator('td', { hasText: new RegExp('^' + scope + '$') }) });
const serviceRow = (page, name) =>
  page.locator('table.services tbody tr').filter({ hasText: name });

// Waits until a button is enabled (or disabled) again, once the page has reloaded its lists.
async function waitEnabled(button, enabled = true) {
  for (let i = 0; i < 100; i++) {
    if ((await button.isEnabled()) === enabled) return;
    await sleep(50);
  }
  assert.fail('the button did not become ' + (enabled ? 'enabled' : 'disabled'));
}

describe('the Windows page in Chromium', () => {
  test('Game Mode and a refused HAGS, Spotify and Fax, each applied and restored', async () => {
    const s = await open();
    try {
      const { page, machine } = s;
      const gameMode = card(page, 'Activar Modo Juego de Windows');
      await gameMode.getByText('Recomendado').waitFor();
      const restoreGameMode = gameMode.getByRole('button', { name: 'Restaurar' });
      assert.equal(await restoreGameMode.isDisabled(), true);
      await gameMode.getByRole('button', { name: 'Aplicar' }).click();
      await toast(page, 'Aplicado.', false);
      await gameMode.getByText('Aplicado', { exact: true }).waitFor();
      await waitEnabled(restoreGameMode);
      assert.equal(await gameMode.getByRole('button', { name: 'Aplicar' }).isDisabled(), true);
      await restoreGameMode.click();
      await toast(page, 'Restaurado.', false);
      await gameMode.getByText('Recomendado').waitFor();
      await waitEnabled(restoreGameMode, false);
      assert.equal(prompts(machine), 0);

      // HAGS with the consent prompt refused: its error, nothing to restore.
      setMachineState(machine, { consent: 'refuse' });
      const hags = card(page, 'Activar programacion de GPU acelerada por hardware (HAGS)');
      await hags.getByRole('button', { name: 'Aplicar' }).click();
      await toast(page, REFUSED, true);
      await waitEnabled(hags.getByRole('button', { name: 'Aplicar' }));
      assert.equal(await hags.getByRole('button', { name: 'Restaurar' }).isDisabled(), true);
      assert.equal(await hags.getByText('Aplicado', { exact: true }).count(), 0);
      assert.equal(prompts(machine), 1);
      setMachineState(machine, { consent: 'accept' });

      // A start-up name in two scopes: only the enabled machine-wide entry offers Desactivar.
      assert.equal(
        await startupRow(page, 'Razer Synapse', 'usuario').getByRole('button').count(),
        0,
      );
      await startupRow(page, 'Razer Synapse', 'equipo')
        .getByRole('button', { name: 'Desactivar' })
        .waitFor();

      const spotify = startupRow(page, 'Spotify', 'usuario');
      await spotify.getByRole('button', { name: 'Desactivar' }).click();
      await toast(page, 'Desactivado del inicio.', false);
      await spotify.getByText('Desactivado').waitFor();
      await spotify.getByRole('button', { name: 'Restaurar' }).click();
      await toast(page, 'Restaurado.', false);
      await spotify.getByText('Activo').waitFor();
      await spotify.getByRole('button', { name: 'Desactivar' }).waitFor();
      assert.equal(prompts(machine), 1);

      const fax = serviceRow(page, 'Fax');
      await fax.getByRole('button', { name: 'A Manual (UAC)' }).click();
      await toast(page, 'Servicio configurado en Manual.', false);
      await fax.getByRole('button', { name: 'Restaurar' }).waitFor();
      assert.equal(startMode(machine, 'Fax'), 'Manual');
      assert.equal(await fax.getByRole('button', { name: 'A Manual (UAC)' }).count(), 0);
      await page.screenshot({ path: join(artifacts, 'chromium-windows-tweaks.png') });
      await fax.getByRole('button', { name: 'Restaurar' }).click();
      await toast(page, 'Restaurado.', false);
      await fax.getByRole('button', { name: 'A Manual (UAC)' }).waitFor();
      assert.equal(startMode(machine, 'Fax'), 'Auto');
      assert.equal(prompts(machine), 3);
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });
});
