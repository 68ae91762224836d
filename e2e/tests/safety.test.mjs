// The Safety page in headless Chromium over `vantrel --serve` on a new simulated machine: restore
// points through the machine's System Restore and consent prompt, and the change log's integrity
// check once the database has been edited behind the engine's back.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import {
  artifacts,
  chromiumPath,
  newMachine,
  openInterface,
  readJson,
  run,
  setMachineState,
  sleep,
  toast,
} from './support.mjs';

const NOT_CREATED =
  'Windows no creo el punto (limite de frecuencia de 24 h o Proteccion del sistema desactivada).';
const REFUSED = 'Operacion con permisos de administrador cancelada o fallida. ';

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

const open = () => openInterface(browser, newMachine());

// The machine's state file, read while the engine runs.
const machineState = (machine) => readJson(machine, 'state.json');
function restorePoints(machine) {
  return JSON.parse(readFileSync(join(machine.sim, 'restore.json'), 'utf8')).points;
}

// The engine's database inside the machine's drive. The walk goes into folders only: the running
// engine's `instance.sock` sits beside the database.
function databaseOf(machine) {
  const folders = [machine.sim];
  while (folders.length > 0) {
    const folder = folders.pop();
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) folders.push(path);
      else if (entry.isFile() && path.endsWith(join('Vantrel', 'vantrel.db'))) return path;
    }
  }
  assert.fail('no vantrel.db under the machine');
}

async function gotoSafety(page) {
  await page.locator('.sidebar .nav-btn').filter({ hasText: 'Seguridad' }).click();
  await page.locator('.topbar h1').getByText('Seguridad y restauracion', { exact: true }).waitFor();
}

// The change log's rows as the page shows them: title, tweak id and state.
function logRows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('table.changes tbody tr')].map((tr) => {
      const cells = tr.querySelectorAll('td');
      return {
        title: cells[2].firstChild.textContent,
        id: cells[2].querySelector('.mono').textContent,
        state: cells[4].textContent,
      };
    }),
  );
}

const integrityCard = (page) =>
  page.locator('.card').filter({ has: page.locator('h3', { hasText: 'Integridad del registro' }) });

async function createPoint(page) {
  await page.getByRole('button', { name: 'Crear ahora' }).click();
}

// The log read again by the page, once its answer has come.
async function reloadLog(page) {
  await Promise.all([
    page.waitForResponse((r) => new URL(r.url()).pathname === '/invoke/change_log'),
    page.getByRole('button', { name: 'Actualizar' }).click(),
  ]);
  return logRows(page);
}

// A command called as the page calls it; answers whether it succeeded and its JSON answer.
function invoke(page, name, args) {
  return page.evaluate(
    async ([n, a]) => {
      const r = await fetch('/invoke/' + n, { method: 'POST', body: JSON.stringify(a) });
      return { ok: r.ok, body: await r.text() };
    },
    [name, args],
  );
}

async function rowCount(machine) {
  const r = await run('sqlite3', [databaseOf(machine), 'SELECT count(*) FROM changes']);
  assert.equal(r.code, 0, r.stderr);
  return Number(r.stdout.trim());
}

describe('the Safety page in Chromium', () => {
  test('a restore point: made once with one prompt, refused by the throttle and by the user', async () => {
    const s = await open();
    try {
      const { page, machine } = s;
      await gotoSafety(page);
      await page.getByText('Todavia no se ha aplicado ningun cambio.').waitFor();
      await integrityCard(page).getByText('Cadena de hashes valida').waitFor();

      await createPoint(page);
      await toast(page, 'Punto de restauracion creado', false);
      await page.locator('table.changes').waitFor();
      assert.deepEqual(await logRows(page), [
        {
          title: 'Proteccion del sistema activada en C:',
          id: 'note:system_protection',
          state: 'Activo',
        },
        { title: 'Vantrel: Manual', id: 'restore_point', state: 'Punto creado' },
      ]);
      assert.equal(machineState(machine).prompts, 1);
      assert.deepEqual(
        restorePoints(machine).map((p) => p.Description),
        ['Vantrel: Manual'],
      );
      await integrityCard(page).getByText('Cadena de hashes valida').waitFor();
      await sleep(500);
      await page.screenshot({ path: join(artifacts, 'chromium-safety-point.png') });

      // Within 24 hours Windows makes no new point: the older one of ours does not pass.
      await createPoint(page);
      await toast(page, NOT_CREATED, true);
      assert.equal(machineState(machine).prompts, 2);
      assert.equal(restorePoints(machine).length, 1);
      assert.equal(await rowCount(machine), 2);
      assert.equal((await reloadLog(page)).length, 2);

      // A refused consent prompt: the elevation error, one more prompt, the log as it was.
      setMachineState(machine, { consent: 'refuse' });
      await createPoint(page);
      await toast(page, REFUSED, true);
      assert.equal(machineState(machine).prompts, 3);
      assert.equal(restorePoints(machine).length, 1);
      assert.equal(await rowCount(machine), 2);
      assert.equal((await reloadLog(page)).length, 2);
      assert.equal(await page.getByRole('button', { name: 'Crear ahora' }).isEnabled(), true);
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('"Restaurar todo" undoes every change, newest first, and leaves the point and its note', async () => {
    const s = await open();
    try {
      const { page, machine } = s;
      await gotoSafety(page);
      await createPoint(page);
      await toast(page, 'Punto de restauracion creado', false);
      // Three changes made through the engine's own commands.
      for (const id of ['reg:game_mode', 'startup:Spotify', 'power:maximum']) {
        const answer = await invoke(page, 'apply_tweak', { id });
        assert.equal(answer.ok, true, id + ': ' + answer.body);
      }
      await reloadLog(page);
      // The answer is drawn after it has come: the rows once the three new ones are there.
      await page.locator('table.changes tbody tr').nth(4).waitFor();
      const rows = await logRows(page);
      assert.deepEqual(
        rows.map((r) => [r.id, r.state]),
        [
          ['power:maximum', 'Activo'],
          ['startup:Spotify', 'Activo'],
          ['reg:game_mode', 'Activo'],
          ['note:system_protection', 'Activo'],
          ['restore_point', 'Punto creado'],
        ],
      );

      await page.getByRole('button', { name: 'Restaurar todo' }).click();
      const modal = page.locator('.modal');
      await modal.getByText(/^Se revertiran \d+ cambio/).waitFor();
      await modal.getByRole('button', { name: 'Restaurar todo' }).click();
      await toast(page, '3 cambio(s) restaurado(s)', false);
      await reloadLog(page);
      await page.locator('table.changes tbody tr', { hasText: 'Restaurado ' }).nth(2).waitFor();
      const after = await logRows(page);
      assert.deepEqual(
        after.map((r) => [r.id, r.state.startsWith('Restaurado ') ? 'Restaurado' : r.state]),
        [
          ['power:maximum', 'Restaurado'],
          ['startup:Spotify', 'Restaurado'],
          ['reg:game_mode', 'Restaurado'],
          ['note:system_protection', 'Activo'],
          ['restore_point', 'Punto creado'],
        ],
      );
      assert.equal(await rowCount(machine), 5);
      await integrityCard(page).getByText('Cadena de hashes valida').waitFor();
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('a title edited in the database is named on the next visit', async () => {
    const s = await open();
    try {
      const { page, machine } = s;
      await gotoSafety(page);
      await createPoint(page);
      await toast(page, 'Punto de restauracion creado', false);
      await integrityCard(page).getByText('Cadena de hashes valida').waitFor();

      const edit = await run('sqlite3', [
        databaseOf(machine),
        "UPDATE changes SET title='Vantrel: Otro' WHERE tweak_id='restore_point'",
      ]);
      assert.equal(edit.code, 0, edit.stderr);

      await page.locator('.sidebar .nav-btn').filter({ hasText: 'Dashboard' }).click();
      await page.locator('.topbar h1').getByText('Dashboard', { exact: true }).waitFor();
      await gotoSafety(page);
      await integrityCard(page).getByText('Registro alterado a partir del cambio #1').waitFor();
      assert.equal(await integrityCard(page).getByText('Cadena de hashes valida').count(), 0);
      assert.equal((await logRows(page)).at(-1).title, 'Vantrel: Otro');
      await sleep(500);
      await page.screenshot({ path: join(artifacts, 'chromium-safety-tampered.png') });
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });
});
