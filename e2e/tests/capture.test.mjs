// The live frame capture and the Benchmark page in headless Chromium against `vantrel --serve`
// on a new simulated machine, with the PresentMon stand-in writing frames while the simulated
// game runs: the Dashboard's FPS card, runs recorded during a capture, a gold frame log
// imported, a bad CSV refused and two runs compared.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import {
  artifacts,
  chromiumPath,
  newMachine,
  openInterface,
  prompts,
  root,
  sleep,
  updateMachineJson,
} from './support.mjs';

const GOLD = join(root, '..', 'shared', 'data', 'presentmon', 'test_case_5_v2.csv');

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

// The machine's process table: the game starts and ends while Vantrel runs.
function setGame(machine, running) {
  updateMachineJson(
    machine,
    'processes.json',
    (table, on, now) => {
      table.list = table.list.filter((p) => p.name !== 'cod.exe');
      if (!on) return;
      const pid = table.next_pid ?? 20000;
      table.next_pid = pid + 4;
      table.list.push({
        pid,
        name: 'cod.exe',
        share: 3.4,
        mem_mb: 9800,
        system: false,
        priority: 'Normal',
        lingers: false,
        started_ms: now,
      });
    },
    running,
    Date.now(),
  );
}

async function open() {
  const machine = newMachine();
  mkdirSync(join(machine.sim, 'presentmon'), { recursive: true });
  writeFileSync(join(machine.sim, 'presentmon', 'scenario.json'), JSON.stringify({ rate: 200 }));
  const app = await openInterface(browser, machine);
  const { page, problems } = app;
  return {
    page,
    problems,
    machine,
    sim: machine.sim,
    dir: machine.dir,
    // A command called the way the page calls it; answers its status and JSON.
    invoke: (name, args = {}) =>
      page.evaluate(
        async ([n, a]) => {
          const r = await fetch('/invoke/' + n, { method: 'POST', body: JSON.stringify(a) });
          return { status: r.status, body: await r.json() };
        },
        [name, args],
      ),
    close: app.close,
  };
}

const fpsCard = (page) => page.locator('.card.stat').filter({ hasText: 'FPS del juego' });
const runRow = (page, label) =>
  page.locator('.card').filter({ hasText: 'Pruebas guardadas' }).locator('tbody tr').filter({
    hasText: label,
  });

// A run is saved with three samples or more: the sampler adds one a second to the session.
async function enoughSamples(s) {
  for (let i = 0; ; i++) {
    const status = await s.invoke('bench_status');
    if (status.body.samples >= 3) return;
    assert.ok(i < 150, 'the session has ' + JSON.stringify(status.body));
    await sleep(200);
  }
}

async function recordRun(s, label) {
  const { page } = s;
  await page.getByLabel('Nombre de la prueba').fill(label);
  await page.getByRole('button', { name: 'Iniciar captura' }).click();
  await page.locator('.toast').getByText('Captura iniciada').first().waitFor();
  await page
    .locator('.badge.ok')
    .getByText('Capturando "' + label + '"')
    .waitFor();
  await enoughSamples(s);
  await page.getByRole('button', { name: 'Detener y guardar' }).click();
  await runRow(page, label).waitFor();
}

// Starts the capture once the game runs: the sampler's process list names it within a few ticks.
async function startCapture(s) {
  let started;
  for (let i = 0; i < 40; i++) {
    started = await s.invoke('fps_start', {});
    if (started.status === 200) break;
    await sleep(250);
  }
  assert.equal(started.status, 200, JSON.stringify(started.body));
  return started;
}

describe('the live capture and the Benchmark page in Chromium', () => {
  test('a capture through one prompt, two runs during it, their report, and the stop', async () => {
    const s = await open();
    try {
      const { page } = s;
      await fpsCard(page).getByText('Sin medicion activa').waitFor();
      const none = await s.invoke('fps_start', {});
      assert.equal(none.status, 400);
      assert.equal(
        none.body,
        'Warzone no esta en ejecucion. Abre el juego o indica el nombre del proceso (p.ej. cod.exe).',
      );

      setGame(s.machine, true);
      const started = await startCapture(s);
      assert.equal(started.body.mode, 'elevado (UAC)');
      assert.equal(prompts(s.machine), 1);
      await fpsCard(page).getByText('PresentMon (elevado (UAC))').waitFor({ timeout: 10_000 });
      const fps = Number(await fpsCard(page).locator('.stat-value').textContent());
      assert.ok(fps > 170 && fps < 230, 'fps ' + fps);
      const status = await s.invoke('fps_status');
      assert.ok(status.body.live.frames_total > 0);

      await page.locator('.nav-btn').filter({ hasText: 'Benchmark' }).click();
      await page.getByText('Aun no hay pruebas.').waitFor();
      await recordRun(s, 'Antes');
      const first = runRow(page, 'Antes');
      const figures = await first.locator('td').nth(7).textContent();
      assert.match(figures, /^\d+\.\d \/ \d+\.\d$/);
      await first.getByRole('button', { name: 'Diagnostico' }).click();
      const diagnosis = page.locator('.card').filter({ hasText: 'Diagnostico de frames: "Antes"' });
      await diagnosis.getByText('Que limita los FPS', { exact: true }).waitFor();

      await recordRun(s, 'Despues');
      const report = page
        .locator('.card')
        .filter({ hasText: 'Informe: "Antes" (A) vs "Despues" (B)' });
      await report.getByText('FPS medio').waitFor();
      await page
        .locator('.card')
        .filter({ hasText: 'FPS comparados' })
        .locator('svg')
        .first()
        .waitFor();
      await page
        .locator('.card')
        .filter({ hasText: 'Frametime (ms, picos conservados)' })
        .locator('svg')
        .first()
        .waitFor();
      await page.screenshot({ path: join(artifacts, 'benchmark-report.png'), fullPage: true });

      const stopped = await s.invoke('fps_stop');
      assert.equal(stopped.body, 'Medicion detenida.');
      assert.equal(prompts(s.machine), 2);
      await page.locator('.nav-btn').filter({ hasText: 'Dashboard' }).click();
      await fpsCard(page).getByText('Sin medicion activa').waitFor({ timeout: 10_000 });
      setGame(s.machine, false);
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('capture without prompts after the group and a sign-in; the game ending ends it', async () => {
    const s = await open();
    try {
      const enabled = await s.invoke('fps_enable_direct');
      assert.equal(
        enabled.body,
        'Listo. Cierra sesion de Windows y vuelve a entrar para medir FPS sin confirmaciones UAC.',
      );
      assert.equal(prompts(s.machine), 1);
      assert.equal((await s.invoke('fps_status')).body.direct_available, false);
      // The simulated sign-out and sign-in: the token takes the memberships.
      updateMachineJson(s.machine, 'groups.json', (groups) => ({
        ...groups,
        token: groups.members,
      }));
      assert.equal((await s.invoke('fps_status')).body.direct_available, true);

      setGame(s.machine, true);
      const started = await startCapture(s);
      assert.equal(started.body.mode, 'directo');
      await fpsCard(s.page).getByText('PresentMon (directo)').waitFor({ timeout: 10_000 });
      assert.equal(prompts(s.machine), 1);

      setGame(s.machine, false);
      for (let i = 0; i < 40 && (await s.invoke('fps_status')).body.live.active; i++)
        await sleep(250);
      const after = (await s.invoke('fps_status')).body.live;
      assert.equal(after.active, false);
      assert.ok(after.frames_total > 0);
      assert.equal((await s.invoke('fps_stop')).body, 'No habia medicion activa.');
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('a gold frame log imports into a run and a bad CSV shows the engine error', async () => {
    const s = await open();
    try {
      const { page } = s;
      await page.locator('.nav-btn').filter({ hasText: 'Benchmark' }).click();
      await page.getByText('Aun no hay pruebas.').waitFor();
      await page.getByLabel('Nombre de la prueba').fill('Sin juego');
      await page.getByRole('button', { name: 'Iniciar captura' }).click();
      await page.locator('.badge.ok').getByText('Capturando "Sin juego"').waitFor();
      await enoughSamples(s);
      await page.getByRole('button', { name: 'Detener y guardar' }).click();
      const row = runRow(page, 'Sin juego');
      await row.getByText('sin frames').waitFor();

      await row.locator('input[type=file]').setInputFiles(GOLD);
      await page.locator('.toast').getByText('Frames importados').waitFor();
      await row.getByText(/^\d+\.\d \/ \d+\.\d$/).waitFor();

      const bad = join(s.dir, 'bad.csv');
      writeFileSync(bad, 'a,b\n1,2\n');
      await row.locator('input[type=file]').setInputFiles(bad);
      await page
        .locator('.toast.err')
        .getByText('No se encontro la columna MsBetweenPresents ni FrameTime', { exact: false })
        .waitFor();
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });
});
