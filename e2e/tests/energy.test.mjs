// The Energy page in headless Chromium against `vantrel --serve` on a new simulated machine: a
// preset plan, a custom plan and a confirmed deletion, checked in the page and in the simulated
// machine's power schemes.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { artifacts, chromiumPath, newMachine, openInterface } from './support.mjs';

const BALANCED = '381b4222-f694-41f0-9685-ff5bb260df2e';

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

async function open(profile) {
  const machine = newMachine();
  if (profile) {
    // The machine's hardware profile, read afresh on every command.
    mkdirSync(machine.sim, { recursive: true });
    writeFileSync(join(machine.sim, 'machine.json'), JSON.stringify({ profile }));
  }
  const app = await openInterface(browser, machine);
  const { page, problems } = app;
  await page.locator('.nav-btn').filter({ hasText: 'Energia' }).click();
  await page.locator('.card h3').getByText('Planes de energia de Windows').waitFor();
  return {
    page,
    problems,
    // The machine's power schemes as its powercfg keeps them.
    schemes() {
      const s = JSON.parse(readFileSync(join(machine.sim, 'power.json'), 'utf8'));
      return s.plans.map((p) => ({ ...p, active: p.guid === s.active }));
    },
    close: app.close,
  };
}

const plansTable = (page) =>
  page.locator('.card').filter({ hasText: 'Planes de energia de Windows' }).locator('tbody tr');
const planRow = (page, name) => plansTable(page).filter({ hasText: name });

describe('the Energy page in Chromium', () => {
  test('a preset is made once, activated and shown as the active plan', async () => {
    const s = await open();
    try {
      const { page } = s;
      await page
        .locator('.card')
        .filter({ hasText: 'Plan activo' })
        .getByText('Equilibrado')
        .waitFor();
      await planRow(page, 'Equilibrado').getByText('Activo').waitFor();
      assert.equal(await plansTable(page).count(), 3);
      const profile = page.locator('.card.profile').filter({ hasText: 'Balanced Gaming' });

      await profile.getByRole('button', { name: 'Activar' }).click();
      await page.locator('.toast').getByText('Balanced Gaming activado').waitFor();
      const row = planRow(page, 'Vantrel - Balanced Gaming');
      await row.getByText('Activo').waitFor();
      assert.equal(await plansTable(page).count(), 4);
      // The active plan offers neither activation nor deletion.
      assert.equal(await row.locator('button').count(), 0);
      await planRow(page, 'Equilibrado').getByRole('button', { name: 'Activar' }).waitFor();
      assert.equal(await planRow(page, 'Equilibrado').getByText('Eliminar').count(), 0);
      await page
        .locator('.card')
        .filter({ hasText: 'Plan activo' })
        .getByText('Vantrel - Balanced Gaming')
        .waitFor({ timeout: 10_000 });

      const made = s.schemes().find((p) => p.name === 'Vantrel - Balanced Gaming');
      assert.ok(made.active);
      assert.equal(made.description, 'Creado por Vantrel');
      assert.deepEqual(made.ac, {
        'SUB_PROCESSOR/PROCTHROTTLEMIN': 20,
        'SUB_PROCESSOR/PROCTHROTTLEMAX': 100,
        'SUB_PROCESSOR/PERFBOOSTMODE': 2,
        'SUB_PCIEXPRESS/ASPM': 1,
      });

      // Back to Windows' Balanced from the list, then the preset again: found, not made anew.
      await planRow(page, 'Equilibrado').getByRole('button', { name: 'Activar' }).click();
      await page.locator('.toast').getByText('Plan Equilibrado activado').waitFor();
      await planRow(page, 'Equilibrado').getByText('Activo').waitFor();
      await profile.getByRole('button', { name: 'Activar' }).click();
      await row.getByText('Activo').waitFor();
      assert.equal(await plansTable(page).count(), 4);
      assert.equal(s.schemes().filter((p) => p.name === 'Vantrel - Balanced Gaming').length, 1);
      await page.screenshot({ path: join(artifacts, 'chromium-energy-preset.png') });
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('a custom plan is made with its limits; bad limits show the error', async () => {
    const s = await open();
    try {
      const { page } = s;
      const form = page.locator('.card').filter({ hasText: 'Crear perfil personalizado' });
      const create = form.getByRole('button', { name: 'Crear plan' });

      await form.getByLabel('Estado minimo del procesador (%)').fill('95');
      await form.getByLabel('Estado maximo del procesador (%)').fill('90');
      await create.click();
      await page
        .locator('.toast.err')
        .getByText('Valores fuera de rango (min<=max<=100, boost 0-5)')
        .waitFor();

      await form.getByLabel('Nombre').fill('Noche #2');
      await form.getByLabel('Estado minimo del procesador (%)').fill('10');
      await form.getByLabel('Modo boost').selectOption({ label: 'Eficiente' });
      await create.click();
      await page.locator('.toast').getByText('Plan creado').waitFor();
      const row = planRow(page, 'Vantrel Custom - Noche 2');
      await row.waitFor();
      assert.equal(await row.getByText('Activo').count(), 0);
      await row.getByRole('button', { name: 'Eliminar' }).waitFor();

      const made = s.schemes().find((p) => p.name === 'Vantrel Custom - Noche 2');
      assert.equal(made.active, false);
      assert.equal(made.description, 'Perfil personalizado de Vantrel');
      assert.equal(made.ac['SUB_PROCESSOR/PROCTHROTTLEMIN'], 10);
      assert.equal(made.ac['SUB_PROCESSOR/PROCTHROTTLEMAX'], 90);
      assert.equal(made.ac['SUB_PROCESSOR/PERFBOOSTMODE'], 3);
      assert.ok((await row.textContent()).includes(made.guid));
      assert.equal(s.schemes().find((p) => p.active).guid, BALANCED);
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('deleting a plan asks first; cancelled it stays, confirmed it goes', async () => {
    const s = await open();
    try {
      const { page } = s;
      const form = page.locator('.card').filter({ hasText: 'Crear perfil personalizado' });
      await form.getByLabel('Nombre').fill('Borrar');
      await form.getByRole('button', { name: 'Crear plan' }).click();
      const row = planRow(page, 'Vantrel Custom - Borrar');
      await row.waitFor();
      const count = await plansTable(page).count();

      await row.getByRole('button', { name: 'Eliminar' }).click();
      const modal = page.getByRole('dialog');
      await modal.getByText('Vantrel Custom - Borrar').waitFor();
      await modal.getByRole('button', { name: 'Cancelar' }).click();
      await modal.waitFor({ state: 'detached' });
      assert.equal(await plansTable(page).count(), count);
      assert.ok(s.schemes().some((p) => p.name === 'Vantrel Custom - Borrar'));

      await row.getByRole('button', { name: 'Eliminar' }).click();
      await page.screenshot({ path: join(artifacts, 'chromium-energy-delete.png') });
      await modal.getByRole('button', { name: 'Eliminar' }).click();
      await page.locator('.toast').getByText('Plan eliminado').waitFor();
      await row.waitFor({ state: 'detached' });
      assert.equal(await plansTable(page).count(), count - 1);
      assert.ok(!s.schemes().some((p) => p.name === 'Vantrel Custom - Borrar'));
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test(
    'a dual-CCD X3D processor gets the Balanced warning, whose button switches to Balanced',
    { skip: cpus().length < 9 && 'the host has too few processors for two CCDs' },
    async () => {
      const s = await open('x3d_dual');
      try {
        const { page } = s;
        const profile = page.locator('.card.profile').filter({ hasText: 'Balanced Gaming' });
        await profile.getByRole('button', { name: 'Activar' }).click();
        await page.locator('.toast').getByText('Balanced Gaming activado').waitFor();
        const warning = page.locator('.notice.warn').filter({ hasText: 'AMD requiere el plan' });
        await warning.waitFor();
        assert.match(await warning.textContent(), /^AMD Ryzen 9 7950X3D.*:/);
        assert.ok(!s.schemes().find((p) => p.guid === BALANCED).active);

        await warning.getByRole('button', { name: 'Usar plan Equilibrado' }).click();
        await page.locator('.toast').getByText('Plan Equilibrado activado').waitFor();
        await planRow(page, 'Equilibrado').getByText('Activo').waitFor();
        assert.ok(s.schemes().find((p) => p.guid === BALANCED).active);
        await page.screenshot({ path: join(artifacts, 'chromium-energy-x3d.png') });
        assert.deepEqual(s.problems, []);
      } finally {
        await s.close();
      }
    },
  );

  test('other processors get no X3D warning', async () => {
    const s = await open();
    try {
      const { page } = s;
      // Once the page has the advice, a warning would be drawn at once.
      const advice = page.waitForResponse((r) => r.url().endsWith('/invoke/cpu_advice'));
      await page.reload();
      await page.locator('.nav-btn').filter({ hasText: 'Energia' }).click();
      assert.equal((await advice).status(), 200);
      await page.locator('.card.profile').first().waitFor();
      const warning = page.locator('.notice.warn').filter({ hasText: 'AMD requiere' });
      assert.equal(await warning.count(), 0);
    } finally {
      await s.close();
    }
  });
});
