// The game-settings tab of the Warzone page in headless Chromium against `vantrel --serve` on a
// new simulated machine: the recommendations of the default preset, an edit of one setting, a
// confirmed apply checked in the game's files, the game started and ended putting one setting
// back as the check of the last change shows it, and the confirmed restore of the original
// bytes.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import {
  artifacts,
  chromiumPath,
  newMachine,
  openInterface,
  setMachineState,
  sleep,
  updateMachineJson,
} from './support.mjs';

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

// The one user folder of the simulated drive C:.
function userDir(machine) {
  const users = join(machine.sim, 'C', 'Users');
  const names = readdirSync(users).filter((n) => n !== 'Public' && n !== 'Default');
  assert.equal(names.length, 1, names.join(', '));
  return join(users, names[0]);
}

async function open() {
  const machine = newMachine();
  const app = await openInterface(browser, machine);
  const { page, problems } = app;
  const players = join(userDir(machine), 'Documents', 'Call of Duty', 'players');
  return {
    page,
    problems,
    files: [join(players, 's.1.0.cod24.txt0'), join(players, 's.1.0.cod24.txt1')],
    // Changes the machine's state file, as a person would while Vantrel runs.
    setState(values) {
      setMachineState(machine, values);
    },
    gameListed: () =>
      JSON.parse(readFileSync(join(machine.sim, 'processes.json'), 'utf8')).list.some((p) =>
        /^cod/i.test(p.name),
      ),
    // Ends the game by taking its process out of the machine's process table.
    endGame() {
      updateMachineJson(machine, 'processes.json', (table) => {
        const kept = table.list.filter((p) => !/^cod/i.test(p.name));
        if (kept.length !== table.list.length - 1) throw new Error('not one game process');
        table.list = kept;
      });
    },
    copies: () =>
      readdirSync(join(userDir(machine), 'AppData', 'Local', 'Vantrel', 'respaldos-juego')),
    close: app.close,
  };
}

const card = (page, title) =>
  page.locator('.card').filter({ has: page.locator('h3', { hasText: title }) });

// The lines of a file's bytes (each "\n"-ended piece), for comparing line by line.
const lines = (bytes) => bytes.toString('latin1').split('\n');

function changedLines(before, after) {
  const a = lines(before);
  const b = lines(after);
  assert.equal(b.length, a.length);
  return a.flatMap((line, i) => (line === b[i] ? [] : [[line, b[i]]]));
}

describe('the game-settings tab in Chromium', () => {
  test('recommendations, an edit, apply, the game putting one back, restore', async () => {
    const s = await open();
    try {
      const { page } = s;
      const original = s.files.map((f) => readFileSync(f));
      await page.locator('.sidebar .nav-btn').filter({ hasText: 'Warzone' }).click();
      await page.getByRole('button', { name: 'Configuracion del juego' }).click();
      const direct = card(page, 'Configuracion directa del juego');
      await direct.getByText('s.1.0.cod24.txt0').waitFor();

      // The competitive preset's proposals, from the file's own values; DisplayMode already
      // reads "Fullscreen" in quotes and is not proposed.
      const recs = card(page, 'Recomendacion automatica').locator('tbody tr');
      await recs.first().waitFor();
      const rows = await recs.evaluateAll((trs) =>
        trs.map((tr) => {
          const td = tr.querySelectorAll('td');
          return [td[1].querySelector('.mono').textContent, td[2].textContent, td[3].textContent];
        }),
      );
      const byUid = new Map(rows.map(([uid, from, to]) => [uid, [from, to]]));
      assert.deepEqual(byUid.get('VSync'), ['Enabled', 'Disabled']);
      assert.deepEqual(byUid.get('MaxFpsOutOfFocus'), ['60.000000', '30.000000']);
      assert.deepEqual(byUid.get('MotionBlur'), ['On', 'Off']);
      assert.equal(byUid.has('DisplayMode'), false);

      // Two proposals kept, and one setting edited by hand in the advanced view.
      for (const [uid] of rows) {
        if (uid !== 'VSync' && uid !== 'MaxFpsOutOfFocus') {
          await page.getByRole('checkbox', { name: 'Aplicar ' + uid, exact: true }).uncheck();
        }
      }
      await page.getByRole('button', { name: 'Todos los ajustes (avanzado)' }).click();
      await page.getByPlaceholder('Buscar ajuste...').fill('MaxFpsInMenu');
      await page.getByLabel('MaxFpsInMenu', { exact: true }).fill('90');
      const apply = direct.getByRole('button', { name: 'Aplicar 3 cambio(s)' });
      await apply.click();
      await page.locator('.modal').getByRole('button', { name: 'Aplicar', exact: true }).click();
      await page
        .locator('.toast')
        .getByText('3 ajuste(s) aplicados en 2 archivo(s). Abre el juego')
        .waitFor();
      await direct.getByText('el juego mantuvo los 3 ajustes.').waitFor();

      // Only the changed lines differ, each keeping its spacing, comment and CRLF; one copy of
      // each file is kept aside.
      const applied = s.files.map((f) => readFileSync(f));
      assert.deepEqual(changedLines(original[0], applied[0]), [
        [
          'VSync@0;18436;1 = Enabled // one of Disabled, Enabled\r',
          'VSync@0;18436;1 = Disabled // one of Disabled, Enabled\r',
        ],
        ['MaxFpsInMenu = 60 // 30 to 300\r', 'MaxFpsInMenu = 90 // 30 to 300\r'],
        [
          'MaxFpsOutOfFocus = 60.000000 // 1 to 300\r',
          'MaxFpsOutOfFocus = 30.000000 // 1 to 300\r',
        ],
      ]);
      assert.deepEqual(changedLines(original[1], applied[1]), [
        [
          'VSync@0;18436;1 = Enabled // one of Disabled, Enabled',
          'VSync@0;18436;1 = Disabled // one of Disabled, Enabled',
        ],
      ]);
      assert.equal(s.copies().length, 2);

      // The game runs once and, at its end, writes its own VSync line back over the change;
      // read again, the tab names what it reverted.
      s.setState({ game_reverts: ['VSync'] });
      const launched = await page.evaluate(async () => {
        const r = await fetch('/invoke/warzone_launch', { method: 'POST', body: '{}' });
        return r.status + ' ' + (await r.text());
      });
      assert.match(launched, /^200 /);
      for (let i = 0; !s.gameListed(); i++) {
        assert.ok(i < 100, 'the game did not start');
        await sleep(100);
      }
      s.endGame();
      await direct.getByRole('button', { name: 'Releer' }).click();
      await direct
        .getByText(/el juego mantuvo 2 de 3\. Revirtio: VSync \(Disabled \u2192 Enabled\)\./)
        .waitFor();
      await page.screenshot({ path: join(artifacts, 'game-settings-reverted.png') });

      await direct.getByRole('button', { name: 'Restaurar original' }).click();
      await page.locator('.modal').getByRole('button', { name: 'Restaurar', exact: true }).click();
      await page.locator('.toast').getByText('Restaurado.').waitFor();
      await direct.getByText('Ultimo cambio').waitFor({ state: 'detached' });
      s.files.forEach((f, i) => assert.deepEqual(readFileSync(f), original[i], f));
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });
});
