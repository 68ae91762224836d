// Live monitoring in headless Chromium: the Dashboard on the real host's load and the simulated
// machine's GPU, and the Hardware page's processes, against `vantrel --serve` on a new machine.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { artifacts, chromiumPath, newMachine, openInterface, sleep } from './support.mjs';

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

const open = () => openInterface(browser, newMachine());

// A card's value, sub-line and chart points, read in the page.
function statOf(page, label) {
  return page.evaluate((label) => {
    const card = [...document.querySelectorAll('.stat')].find(
      (c) => c.querySelector('.stat-label').textContent === label,
    );
    if (!card) return null;
    const d = card.querySelector('.recharts-area-curve')?.getAttribute('d') ?? '';
    return {
      value: card.querySelector('.stat-value').textContent,
      cls: card.querySelector('.stat-value').className,
      sub: card.querySelector('.stat-sub')?.textContent ?? null,
      points: d ? (d.match(/[LC]/g)?.length ?? 0) + 1 : 0,
    };
  }, label);
}

async function waitFor(what, check, seconds = 30) {
  const until = Date.now() + seconds * 1000;
  let last;
  while (Date.now() < until) {
    last = await check();
    if (last) return last;
    await sleep(200);
  }
  assert.fail('no ' + what + ' within ' + seconds + ' s');
}

describe('live monitoring in Chromium', () => {
  test('the Dashboard shows live values that change and charts that grow', async () => {
    const s = await open();
    try {
      const { page } = s;
      await page
        .locator('.card h3')
        .getByText(/^Carga por nucleo \(\d+ hilos\)$/)
        .waitFor();
      const first = await waitFor('CPU chart', async () => {
        const c = await statOf(page, 'Uso de CPU');
        return c && c.points >= 2 ? c : null;
      });
      assert.match(first.value, /^\d+%$/);
      assert.match(first.sub, /^\d+ MHz$/);
      const gpu = await statOf(page, 'Uso de GPU');
      assert.equal(gpu.sub, 'NVIDIA GeForce RTX 4070');
      assert.match((await statOf(page, 'VRAM utilizada')).value, /^\d+\.\d\/ 12\.0 GB$/);
      assert.notEqual(await page.locator('.gauge-label').textContent(), '...');

      // One sample a second: the charts grow and the GPU's clock moves.
      const later = await waitFor('a grown chart', async () => {
        const c = await statOf(page, 'Uso de CPU');
        return c.points >= first.points + 3 ? c : null;
      });
      assert.ok(later.points > first.points);
      const clocks = new Set();
      await waitFor('a changing GPU clock', async () => {
        clocks.add((await statOf(page, 'Frecuencia GPU')).value);
        return clocks.size >= 2;
      });
      await page.screenshot({ path: join(artifacts, 'chromium-dashboard.png') });
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('the Hardware page lists processes; a lower priority and a closed process show toasts', async () => {
    const s = await open();
    try {
      const { page } = s;
      await page.locator('.nav-btn').filter({ hasText: 'CPU \u00b7 GPU \u00b7 RAM' }).click();
      await page.locator('.topbar h1').getByText('Hardware', { exact: true }).waitFor();
      // The processor card names the inventory's processor (the advice card names it too).
      await page
        .locator('.card')
        .filter({ has: page.locator('h3').getByText('Procesador', { exact: true }) })
        .locator('b')
        .getByText('AMD Ryzen 7 7800X3D 8-Core Processor')
        .waitFor();
      const table = page.locator('.card').filter({ hasText: 'Procesos que mas CPU consumen' });
      const chrome = table.locator('tbody tr').filter({ hasText: 'chrome.exe' });
      await chrome.waitFor();
      assert.equal(
        await table
          .locator('tbody tr')
          .filter({ hasText: 'svchost.exe' })
          .locator('button')
          .count(),
        0,
      );

      await chrome.getByRole('button', { name: 'Prioridad baja' }).click();
      await page
        .locator('.toast')
        .getByText('chrome.exe: prioridad baja en 11 proceso(s)')
        .waitFor();

      await page.getByRole('button', { name: 'RAM Optimizer' }).click();
      const memory = page
        .locator('.card')
        .filter({ hasText: 'Aplicaciones que mas memoria consumen' });
      await memory
        .locator('tbody tr')
        .filter({ hasText: 'Spotify.exe' })
        .getByRole('button', { name: 'Cerrar' })
        .click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('Cerrar Spotify.exe').waitFor();
      await dialog.getByRole('button', { name: 'Cerrar proceso' }).click();
      await page.locator('.toast').getByText('Spotify.exe: 4 proceso(s) cerrado(s)').waitFor();
      // Gone from the list once the sampler has looked again.
      await waitFor(
        'Spotify.exe leaving the list',
        async () => (await memory.getByText('Spotify.exe').count()) === 0,
      );

      await page.getByRole('button', { name: 'CPU Optimizer' }).click();
      await page
        .locator('.card')
        .filter({ hasText: 'Sensores avanzados (opcional)' })
        .getByText('Desactivados')
        .waitFor();
      await page
        .locator('.card')
        .filter({ hasText: 'Procesos que mas CPU consumen' })
        .locator('tbody tr')
        .first()
        .waitFor();
      await page.screenshot({ path: join(artifacts, 'chromium-hardware.png') });
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });
});
