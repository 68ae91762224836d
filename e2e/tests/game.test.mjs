// The Game page's optimiser tab in headless Chromium against `vantrel --serve` on a new
// simulated machine: the installation card per install state (changed while Vantrel runs), the
// play button starting the game through Steam and through Battle.net, a profile applied with a
// background application closed and restored, and Auto-boost following the game's start and end.
// Each is checked in the page and in the simulated machine.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import {
  artifacts,
  chromiumPath,
  newMachine,
  openInterface,
  sleep,
  updateMachineJson,
} from './support.mjs';

const BALANCED = '381b4222-f694-41f0-9685-ff5bb260df2e';
const MAXIMUM = 'Vantrel - Maximum Performance';
const NOT_FOUND =
  'No encontrado (se buscaron Battle.net, Steam, Xbox/Game Pass y rutas habituales)';

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

function readJson(file) {
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {};
}

async function open() {
  const machine = newMachine();
  const app = await openInterface(browser, machine);
  const { page, problems } = app;
  await page.locator('.sidebar .nav-btn').filter({ hasText: 'Warzone' }).click();
  await page.locator('.topbar h1').getByText('Warzone Optimizer', { exact: true }).waitFor();
  const sim = (name) => join(machine.sim, name);
  return {
    page,
    problems,
    // The launchers' install state, changed as a person would while Vantrel runs.
    setInstall(install) {
      updateMachineJson(
        machine,
        'launchers.json',
        (doc, value) => ({ ...doc, install: value }),
        install,
      );
    },
    // The game's processes in the machine's table.
    gameProcesses: () => readJson(sim('processes.json')).list.filter((p) => /^cod/i.test(p.name)),
    processes: (name) => readJson(sim('processes.json')).list.filter((p) => p.name === name),
    // The priority class of the game's process, as the machine holds it.
    gamePriority: () =>
      readJson(sim('processes.json')).list.find((p) => p.name === 'cod.exe')?.priority,
    startedVia: () => readJson(sim('game.json')).via,
    // Ends the game by taking its process out of the machine's process table.
    endGame() {
      updateMachineJson(machine, 'processes.json', (table) => {
        const kept = table.list.filter((p) => !/^cod/i.test(p.name));
        if (kept.length !== table.list.length - 1) throw new Error('not one game process');
        table.list = kept;
      });
    },
    // The machine's active power scheme, by GUID and name.
    activePlan() {
      const s = readJson(sim('power.json'));
      const plan = s.plans.find((p) => p.guid === s.active);
      return { guid: plan.guid, name: plan.name };
    },
    close: app.close,
  };
}

// A command called as the page calls it; answers its JSON answer, which must be a success.
async function invoke(page, name, args = {}) {
  const r = await page.evaluate(
    async ([n, a]) => {
      const r = await fetch('/invoke/' + n, { method: 'POST', body: JSON.stringify(a) });
      return { ok: r.ok, body: await r.text() };
    },
    [name, args],
  );
  assert.ok(r.ok, name + ': ' + r.body);
  return JSON.parse(r.body);
}

const profileRows = async (page) =>
  (await invoke(page, 'change_log')).filter((r) => r.tweak_id === 'warzone-profile');

// Waits until `check` holds, polling; fails with `what` after `ms`.
async function until(what, check, ms = 15_000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) assert.fail('not within ' + ms + ' ms: ' + what);
    await sleep(200);
  }
}

async function toast(page, text, err) {
  const t = page.locator(err ? '.toast-wrap .toast.err' : '.toast-wrap .toast:not(.err)');
  await t.filter({ hasText: text }).first().waitFor({ timeout: 15_000 });
}

const card = (page, title) =>
  page.locator('.card').filter({ has: page.locator('h3', { hasText: title }) });
const playButton = (page) => page.locator('.topbar .btn-play');

// The installation card's lines: its badge, folder, executables (badge and path) and origin.
async function installCard(page) {
  const c = card(page, 'Instalacion');
  const stack = c.locator('.stack');
  await stack.waitFor();
  return stack.evaluate((el) => {
    const lines = [...el.children];
    const folder = lines.find((l) => l.textContent.startsWith('Carpeta:'));
    return {
      badge: lines[0].textContent.trim(),
      folder: folder ? folder.querySelector('.mono').textContent : null,
      executables: lines
        .filter((l) => l.querySelector('.badge') && l.querySelector('.mono'))
        .map((l) => [l.querySelector('.badge').textContent, l.querySelector('.mono').textContent]),
      origin: lines.find((l) => l.textContent.startsWith('Origen: ')).textContent,
      running: lines[lines.length - 1].textContent,
    };
  });
}

// A new search from the card, once its answer is drawn.
async function searchAgain(page) {
  await Promise.all([
    page.waitForResponse((r) => new URL(r.url()).pathname === '/invoke/warzone_detect'),
    card(page, 'Instalacion').getByRole('button', { name: 'Buscar de nuevo' }).click(),
  ]);
  await card(page, 'Instalacion').locator('.stack').waitFor();
}

describe('the Game page optimiser tab in Chromium', () => {
  test('the installation card follows the install state changed while Vantrel runs', async () => {
    const s = await open();
    try {
      const { page } = s;
      const bnet = 'C:\\Program Files (x86)\\Call of Duty';
      const steam = 'D:\\SteamLibrary\\steamapps\\common\\Call of Duty HQ';
      // A Steam install lists its own uninstall entry too, which the search takes first: the
      // label stays the uninstall entries' one.
      const cases = [
        [
          'battlenet',
          'Instalado',
          bnet,
          [
            ['Warzone / retail', bnet + '\\_retail_\\cod.exe'],
            ['Beta', bnet + '\\_beta_\\cod.exe'],
          ],
          'Registro de Windows (Battle.net)',
        ],
        [
          'steam',
          'Instalado',
          steam,
          [['Warzone / retail', steam + '\\cod.exe']],
          'Registro de Windows (Battle.net)',
        ],
        [
          'xbox',
          'Instalado',
          'C:\\XboxGames\\Call of Duty',
          [['Warzone / retail', 'C:\\XboxGames\\Call of Duty\\Content\\cod.exe']],
          'Xbox / Game Pass',
        ],
        ['none', 'No encontrado', null, [], NOT_FOUND],
      ];
      for (const [install, badge, folder, executables, origin] of cases) {
        s.setInstall(install);
        await searchAgain(page);
        assert.deepEqual(
          await installCard(page),
          {
            badge,
            folder,
            executables,
            origin: 'Origen: ' + origin,
            running: 'No esta en ejecucion',
          },
          install,
        );
        if (install === 'battlenet') {
          await page.screenshot({ path: join(artifacts, 'chromium-game-install.png') });
        }
      }
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('the play button starts the game through Steam and Battle.net, not from Xbox', async () => {
    const s = await open();
    try {
      const { page } = s;
      const cases = [
        ['steam', 'Abriendo Call of Duty en Steam...', 'steam'],
        [
          'battlenet',
          'Abriendo Call of Duty en Battle.net... Elige Warzone en el menu del juego.',
          'battle.net',
        ],
        ['xbox', 'Tu juego es de Xbox / Game Pass: abrelo desde la app Xbox.', null],
      ];
      for (const [install, answer, via] of cases) {
        s.setInstall(install);
        // The button is back once the last launch's pause is over and no game runs.
        await playButton(page).getByText('\u25B6 JUGAR').waitFor({ timeout: 20_000 });
        await playButton(page).click();
        await toast(page, answer, via === null);
        if (via === null) {
          // The refusal is the command's answer: nothing was started before it.
          assert.deepEqual(s.gameProcesses(), [], install);
          continue;
        }
        await until(install + ': the game in the process table', () =>
          s.gameProcesses().some((p) => p.name === 'cod.exe'),
        );
        assert.equal(s.startedVia(), via);
        // The sampler sees it: the top bar's badge, the card's badge with the detection's name.
        await page.locator('.topbar').getByText('Warzone en ejecucion').waitFor();
        assert.equal(await playButton(page).count(), 0);
        await searchAgain(page);
        assert.equal((await installCard(page)).running, 'En ejecucion: cod.exe');
        const listed = await invoke(page, 'get_processes');
        assert.ok(listed.some((g) => g.name === 'cod.exe' && g.class === 'protected'));
        if (install === 'battlenet') {
          await page.screenshot({ path: join(artifacts, 'chromium-game-running.png') });
        }

        s.endGame();
        await page.locator('.topbar').getByText('Warzone en ejecucion').waitFor({
          state: 'detached',
        });
      }
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('a profile applied switches the plan with a change row, closes an app and is restored', async () => {
    const s = await open();
    try {
      const { page } = s;
      const profiles = card(page, 'Perfiles de optimizacion');
      const apply = profiles.getByRole('button', { name: 'Aplicar COMPETITIVE' });
      await profiles.locator('.card.profile.active').getByText('COMPETITIVE').waitFor();
      await apply.click();
      await toast(page, 'Perfil COMPETITIVE aplicado');

      const result = card(page, 'Resultado: COMPETITIVE');
      await result.waitFor();
      assert.match(
        await result.locator('div').first().textContent(),
        new RegExp('^Plan de energia: Equilibrado → ' + MAXIMUM + '$'),
      );
      await result.getByText('Prioridad aplicada a 0 proceso(s) del juego.').waitFor();
      await result.getByText('Warzone no esta en ejecucion:', { exact: false }).waitFor();
      assert.equal(s.activePlan().name, MAXIMUM);
      const rows = await profileRows(page);
      assert.equal(rows.length, 1);
      assert.equal(rows[0].title, 'Perfil Warzone COMPETITIVE: plan de energia');
      assert.equal(rows[0].restored_at, null);
      assert.deepEqual(JSON.parse(rows[0].backup), { kind: 'Power', prev_guid: BALANCED });

      // A suggested background application, closed after the confirmation.
      const spotify = s.processes('Spotify.exe').length;
      assert.ok(spotify > 0);
      await result.getByRole('button', { name: /^Cerrar Spotify\.exe \(\d+ MB\)$/ }).click();
      const modal = page.getByRole('dialog');
      await modal.getByText('Se cerraran todas las instancias de').waitFor();
      await modal.getByRole('button', { name: 'Cerrar proceso' }).click();
      await toast(page, 'Spotify.exe: ' + spotify + ' proceso(s) cerrado(s)');
      assert.deepEqual(s.processes('Spotify.exe'), []);
      await page.screenshot({ path: join(artifacts, 'chromium-game-profile.png') });

      await profiles.getByRole('button', { name: 'Restaurar plan anterior' }).click();
      await toast(page, 'Restaurado.');
      await result.waitFor({ state: 'detached' });
      assert.equal(s.activePlan().guid, BALANCED);
      const after = await profileRows(page);
      assert.equal(after.length, 1);
      assert.notEqual(after[0].restored_at, null);
      assert.equal(await invoke(page, 'verify_log'), null);

      // Nothing open is left to restore.
      await profiles.getByRole('button', { name: 'Restaurar plan anterior' }).click();
      await toast(page, 'No hay un cambio pendiente', true);
      assert.equal(s.activePlan().guid, BALANCED);
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('Auto-boost applies the profile as the game starts and undoes only its own change; the bottleneck report', async () => {
    const s = await open();
    try {
      const { page } = s;
      // A profile applied from the page first: its change is the user's and stays open.
      const profiles = card(page, 'Perfiles de optimizacion');
      await profiles.locator('.card.profile').filter({ hasText: 'BALANCED' }).click();
      await profiles.getByRole('button', { name: 'Aplicar BALANCED' }).click();
      await toast(page, 'Perfil BALANCED aplicado');
      const balancedGaming = s.activePlan();
      assert.equal(balancedGaming.name, 'Vantrel - Balanced Gaming');

      await profiles.locator('.card.profile').filter({ hasText: 'COMPETITIVE' }).click();
      const auto = card(page, 'Auto-boost');
      await auto.getByText('Activar para el perfil').click();
      await toast(page, 'Auto-boost activado');
      assert.ok(await auto.getByRole('checkbox').isChecked());
      assert.deepEqual(await invoke(page, 'warzone_auto_state'), {
        enabled: true,
        profile: 'competitive',
      });

      await playButton(page).click();
      await toast(page, 'Abriendo Call of Duty en Battle.net...');
      // The watcher's pass switches the plan, records its row, then raises the game.
      await until('the profile applied by the watcher', () => s.gamePriority() === 'High');
      assert.equal(s.activePlan().name, MAXIMUM);
      let rows = await profileRows(page);
      assert.deepEqual(
        rows.map((r) => [r.title, r.restored_at === null]),
        [
          ['Perfil Warzone COMPETITIVE: plan de energia', true],
          ['Perfil Warzone BALANCED: plan de energia', true],
        ],
      );
      // That later passes while the game runs apply nothing again, and that a pass without the
      // game leaves a change it did not make, are the watcher's own tests (a pass that changes
      // nothing leaves nothing here to wait for).

      s.endGame();
      await until('the plan back', () => s.activePlan().guid === balancedGaming.guid);
      rows = await profileRows(page);
      assert.deepEqual(
        rows.map((r) => [r.title, r.restored_at === null]),
        [
          ['Perfil Warzone COMPETITIVE: plan de energia', false],
          ['Perfil Warzone BALANCED: plan de energia', true],
        ],
      );

      // The page applies the profile itself; the game's next run then changes no plan, so the
      // watcher has nothing of its own to undo and the page's change stays.
      await profiles.getByRole('button', { name: 'Aplicar COMPETITIVE' }).click();
      await toast(page, 'Perfil COMPETITIVE aplicado');
      assert.equal(s.activePlan().name, MAXIMUM);
      await playButton(page).getByText('\u25B6 JUGAR').waitFor({ timeout: 20_000 });
      await playButton(page).click();
      const running = page.locator('.topbar').getByText('Warzone en ejecucion');
      await running.waitFor();
      // The watcher's pass with the game: the plan is already the profile's, so it only raises
      // the game and records no row of its own.
      await until('a watcher pass with the game', () => s.gamePriority() === 'High');
      s.endGame();
      await running.waitFor({ state: 'detached' });
      assert.equal(s.activePlan().name, MAXIMUM);
      rows = await profileRows(page);
      assert.deepEqual(
        rows.map((r) => [r.title, r.restored_at === null]),
        [
          ['Perfil Warzone COMPETITIVE: plan de energia', true],
          ['Perfil Warzone COMPETITIVE: plan de energia', false],
          ['Perfil Warzone BALANCED: plan de energia', true],
        ],
      );
      assert.equal(await invoke(page, 'verify_log'), null);

      // The bottleneck report over the half minute of samples, the game's among them.
      const bottleneck = card(page, 'Cuellos de botella');
      const [answer] = await Promise.all([
        page.waitForResponse((r) => new URL(r.url()).pathname === '/invoke/warzone_bottleneck'),
        bottleneck.getByRole('button', { name: 'Analizar ultimos minutos' }).click(),
      ]);
      const report = await answer.json();
      assert.ok(report.samples >= 5, JSON.stringify(report));
      assert.notEqual(report.verdict, 'Datos insuficientes');
      await bottleneck.locator('b').getByText(report.verdict, { exact: true }).waitFor();
      await bottleneck
        .locator('.badge')
        .getByText(report.during_game ? 'Durante la partida' : 'Sin partida')
        .waitFor();
      const table = await bottleneck
        .locator('tbody tr')
        .evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
      assert.deepEqual(table[0], ['Muestras', String(report.samples)]);
      assert.deepEqual(
        table.map((r) => r[0]),
        [
          'Muestras',
          'GPU media',
          'CPU media / nucleo mas cargado',
          'RAM media',
          'VRAM media / pico',
        ],
      );
      assert.equal(table[3][1], report.ram_pct.toFixed(0) + '%');
      assert.deepEqual(await bottleneck.locator('li').allTextContents(), report.suggestions);
      await page.screenshot({ path: join(artifacts, 'chromium-game-bottleneck.png') });
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });
});
