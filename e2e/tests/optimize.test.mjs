// The Optimize My PC page in headless Chromium over `vantrel --serve` on a new simulated
// machine: the analysis with its findings, two recommended tweaks applied after a confirmed
// restore point, the results, and one row restored.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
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
  sleep,
  toast,
} from './support.mjs';

const GAME_MODE = 'Activar Modo Juego de Windows';

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

const points = (machine) => readJson(machine, 'restore.json').points ?? [];

describe('the Optimize My PC page in Chromium', () => {
  test('analysis, a confirmed apply with a restore point, the results and a restore', async () => {
    const machine = newMachine();
    // Drive C: with 8 % free, and a small drive that is never judged.
    mkdirSync(machine.sim, { recursive: true });
    writeFileSync(
      join(machine.sim, 'volumes.json'),
      JSON.stringify({
        volumes: [
          { mount_point: 'C:\\', total_bytes: 500e9, free_bytes: 40e9 },
          { mount_point: 'E:\\', total_bytes: 512e6, free_bytes: 0 },
        ],
      }),
    );
    const app = await openInterface(browser, machine, { strict: true });
    const { page, problems } = app;
    try {
      await page.locator('.sidebar .nav-btn').filter({ hasText: 'Optimize My PC' }).click();
      await page.locator('.topbar h1').getByText('Optimize My PC', { exact: true }).waitFor();
      // The analysis needs the sampler's first snapshot.
      for (let i = 0; ; i++) {
        const snapshot = await page.evaluate(async () => {
          const r = await fetch('/invoke/get_snapshot', { method: 'POST', body: '{}' });
          return r.json();
        });
        if (snapshot !== null) break;
        assert.ok(i < 150, 'no snapshot from the sampler');
        await sleep(200);
      }

      await page.getByRole('button', { name: 'OPTIMIZE MY PC', exact: true }).click();
      const findings = page.locator('.card').filter({ hasText: /^Diagnostico \(\d+\)/ });
      await findings.waitFor({ timeout: 60_000 });
      await findings.getByText('Disco C:\\ casi lleno (8% libre)').waitFor();
      await findings.getByText('Quedan 40 GB.', { exact: false }).waitFor();
      assert.equal(await findings.getByText('Disco E:').count(), 0);
      await page
        .locator('.card')
        .filter({ hasText: /^CPU/ })
        .getByText('AMD Ryzen 7 7800X3D 8-Core Processor')
        .first()
        .waitFor();
      await page.locator('.step.cur').getByText('5. Seleccionar').waitFor();

      // Keep only Game Mode and one more recommended tweak ticked.
      const ticked = page.locator('.tweak input[type=checkbox]:checked');
      const titles = [];
      for (const box of await ticked.all()) titles.push(await box.getAttribute('aria-label'));
      assert.ok(titles.includes(GAME_MODE), 'Game Mode is recommended: ' + titles.join(', '));
      const other = titles.find((t) => t !== GAME_MODE);
      assert.ok(other, 'a second recommended tweak');
      for (const t of titles) {
        if (t !== GAME_MODE && t !== other) await page.getByRole('checkbox', { name: t }).uncheck();
      }
      await page.getByRole('button', { name: 'Aplicar seleccionadas (2)' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('Aplicar 2 cambios').waitFor();
      await dialog.getByText(GAME_MODE).waitFor();
      await dialog.getByRole('button', { name: 'Aplicar' }).click();

      await toast(page, 'Punto de restauracion de Windows creado', false);
      const results = page.locator('table.results tbody tr');
      await results.first().waitFor({ timeout: 60_000 });
      assert.equal(await results.count(), 2);
      assert.equal(
        await page.locator('table.results').getByText('Aplicado', { exact: true }).count(),
        2,
      );
      assert.deepEqual(
        points(machine).map((p) => p.Description),
        ['Vantrel: Optimize My PC'],
      );
      // Once applied, neither is offered again.
      await page.locator('.step.cur').getByText('7. Resultados').waitFor();
      for (
        let i = 0;
        i < 100 && (await page.getByRole('checkbox', { name: GAME_MODE }).count());
        i++
      )
        await sleep(50);
      assert.equal(await page.getByRole('checkbox', { name: GAME_MODE }).count(), 0);
      await page.screenshot({ path: join(artifacts, 'chromium-optimize-results.png') });

      // Restore the Game Mode row: its message, and the tweak is offered again.
      const row = results.filter({ hasText: 'reg:' }).filter({ hasText: /game_?mode/i });
      assert.equal(await row.count(), 1, 'the Game Mode row');
      const before = prompts(machine);
      await row.getByRole('button', { name: 'Restaurar' }).click();
      await toast(page, 'Restaurado', false);
      await row.locator('td').nth(2).getByText('Restaurado', { exact: true }).waitFor();
      assert.equal(await row.locator('.badge.ok').count(), 0, 'no longer shown as applied');
      assert.equal(await row.getByRole('button', { name: 'Restaurar' }).count(), 0);
      await page.getByRole('checkbox', { name: GAME_MODE }).waitFor();
      assert.equal(prompts(machine), before, 'Game Mode is the user key: no prompt');
      assert.deepEqual(problems, []);
    } finally {
      await app.close();
    }
  });
});
