// The self-update in headless Chromium: a release server on 127.0.0.1 offers 0.2.8, signed by
// a minisign key of the test's own that the simulated machine's update settings name. A tampered
// package is refused with both buttons usable again; the real one is installed and the engine
// starts again (a second launch address on its standard output).
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { artifacts, chromiumPath, exe, newMachine, sleep } from './support.mjs';

const FAILED = 'La actualizacion fallo (no se instalo nada): ';

// A minisign key and a signed package of 0.2.8 in `dir`.
function release(dir) {
  mkdirSync(dir, { recursive: true });
  const pub = join(dir, 'key.pub');
  const sec = join(dir, 'key.sec');
  execFileSync('minisign', ['-G', '-W', '-f', '-p', pub, '-s', sec], { stdio: 'ignore' });
  const file = join(dir, 'vantrel-0.2.8.exe');
  const bytes = Buffer.concat([
    Buffer.from('VANTREL-SIMULATED-UPDATE 0.2.8\n'),
    Buffer.alloc(2 * 1024 * 1024, 0x5a),
  ]);
  writeFileSync(file, bytes);
  execFileSync('minisign', ['-S', '-s', sec, '-m', file, '-t', 'vantrel 0.2.8'], {
    stdio: 'ignore',
  });
  return {
    pubkey: readFileSync(pub).toString('base64'),
    signature: readFileSync(file + '.minisig').toString('base64'),
    bytes,
  };
}

// The release server: the manifest, and the package in 64 KiB pieces a few milliseconds apart
// (so that the dialog shows its progress), with a Content-Length.
async function releaseServer(rel) {
  const state = { package: rel.bytes };
  const server = createServer(async (req, res) => {
    if (req.url === '/latest.json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(
        JSON.stringify({
          version: '0.2.8',
          notes: 'Arreglos del panel\nMejor medicion',
          date: '2026-12-20T10:00:00+01:00',
          url: origin + '/package.exe',
          signature: rel.signature,
        }),
      );
      return;
    }
    const body = state.package;
    res.writeHead(200, {
      'Content-Type': 'application/octet-stream',
      'Content-Length': body.length,
    });
    for (let at = 0; at < body.length; at += 64 * 1024) {
      res.write(body.subarray(at, at + 64 * 1024));
      await sleep(8);
    }
    res.end();
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  const origin = 'http://127.0.0.1:' + server.address().port;
  return {
    origin,
    state,
    close: () =>
      new Promise((done) => {
        server.close(done);
        server.closeAllConnections();
      }),
  };
}

// `vantrel --serve` in a process group of its own (the restarted engine joins it), with every
// launch address it prints.
function serveGroup(machine) {
  const child = spawn(exe, ['--serve'], {
    env: { ...process.env, VANTREL_SIM_DIR: machine.sim },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  const urls = [];
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => {
    out += d;
    urls.splice(0, urls.length, ...[...out.matchAll(/VANTREL_URL=(\S+)/g)].map((m) => m[1]));
  });
  child.stderr.on('data', (d) => (err += d));
  return {
    child,
    urls,
    stderr: () => err,
    async nth(n, ms = 30_000) {
      const until = Date.now() + ms;
      while (urls.length < n) {
        if (Date.now() > until) throw new Error('no launch address ' + n + ': ' + err);
        await sleep(50);
      }
      return urls[n - 1];
    },
    // Ends every engine of the group; answers once none is left running (an ended one may stay
    // a zombie here, nobody reaping it) or after 10 s.
    async end() {
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        return; // the group has ended already
      }
      const running = () =>
        readdirSync('/proc').some((p) => {
          if (!/^\d+$/.test(p)) return false;
          try {
            const stat = readFileSync(join('/proc', p, 'stat'), 'utf8');
            const [state, , group] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
            return state !== 'Z' && Number(group) === child.pid;
          } catch {
            return false; // ended meanwhile
          }
        });
      for (const until = Date.now() + 10_000; running() && Date.now() < until;) await sleep(50);
    },
  };
}

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

describe('the self-update', () => {
  test('banner, dialog progress, a tampered package refused, then installed and restarted', async () => {
    const machine = newMachine();
    const rel = release(join(machine.dir, 'release'));
    const srv = await releaseServer(rel);
    mkdirSync(machine.sim, { recursive: true });
    writeFileSync(
      join(machine.sim, 'update-source.json'),
      JSON.stringify({ endpoint: srv.origin + '/latest.json', pubkey: rel.pubkey }),
    );
    const served = serveGroup(machine);
    const context = await browser.newContext({ viewport: { width: 1360, height: 860 } });
    try {
      const page = await context.newPage();
      await page.goto(await served.nth(1));

      // The page's first check comes 8 s after it starts.
      const banner = page.locator('.update-banner');
      await banner.waitFor({ timeout: 20_000 });
      assert.equal(
        await banner.locator('b').textContent(),
        'Nueva actualizacion disponible: Vantrel 0.2.8',
      );
      assert.equal(
        await banner.locator('.small').textContent(),
        'Tienes la 0.2.7. Arreglos del panel',
      );
      await page.screenshot({ path: join(artifacts, 'chromium-update-banner.png') });
      await banner.getByText('Ver y actualizar').click();
      const dialog = page.getByRole('dialog');
      await dialog.getByText('Vantrel 0.2.8 disponible').waitFor();
      const later = dialog.getByText('Mas tarde');
      const now = dialog.getByText('Actualizar ahora');

      // A package changed on the way: downloaded with progress, refused, nothing installed.
      const tampered = Buffer.from(rel.bytes);
      tampered[tampered.length - 1] ^= 1;
      srv.state.package = tampered;
      await now.click();
      await dialog.getByText(/Descargando\.\.\. [1-9]\d*%/).waitFor();
      assert.equal(await now.isDisabled(), true);
      assert.equal(await later.isDisabled(), true);
      const toast = page.locator('.toast-wrap .toast.err');
      await toast.waitFor({ timeout: 30_000 });
      const answered = Date.now(); // the engine answered the failure before this
      assert.equal(
        await toast.textContent(),
        FAILED + 'the package signature does not match the package',
      );
      await page.waitForFunction(() =>
        [...document.querySelectorAll('.modal-actions button')].every((b) => !b.disabled),
      );
      // The download's late events do not lock the dialog again. Events reach the page on one
      // stream in order: once a snapshot made after the answer has come, so has every event of
      // the download.
      await page.evaluate(
        (after) =>
          new Promise((done) => {
            window.__VANTREL__.listen('snapshot', (e) => {
              if (e.payload.ts > after) done();
            });
          }),
        answered,
      );
      assert.equal(await now.isDisabled(), false);
      assert.equal(await later.isDisabled(), false);
      assert.equal(await dialog.getByText(/Descargando/).count(), 0);
      await page.screenshot({ path: join(artifacts, 'chromium-update-refused.png') });
      assert.equal(existsSync(join(machine.sim, 'installer-runs.json')), false);

      // The real package: progress up to the end, the installer recorded, a new engine.
      srv.state.package = rel.bytes;
      await now.click();
      await dialog.getByText(/Descargando\.\.\. [1-9]\d*%/).waitFor();
      await page.screenshot({ path: join(artifacts, 'chromium-update-progress.png') });
      const second = await served.nth(2);
      assert.notEqual(second, served.urls[0]);
      // The first engine has ended by itself, cleanly.
      const until = Date.now() + 10_000;
      while (served.child.exitCode === null && Date.now() < until) await sleep(50);
      assert.equal(served.child.exitCode, 0);
      const runs = JSON.parse(readFileSync(join(machine.sim, 'installer-runs.json'), 'utf8')).runs;
      assert.equal(runs.length, 1);
      assert.equal(runs[0].sha256, createHash('sha256').update(rel.bytes).digest('hex'));
      assert.deepEqual(runs[0].args, ['/passive']);
      assert.equal(runs[0].version, '0.2.8');
      assert.equal(readFileSync(join(machine.sim, 'installed-version'), 'utf8'), '0.2.8\n');

      // The new engine serves the interface.
      const fresh = await context.newPage();
      await fresh.goto(second);
      await fresh.locator('.sidebar-foot').getByText('Vantrel v0.2.7 \u00b7 By Orsadin').waitFor();
    } finally {
      await context.close();
      await served.end();
      await srv.close();
      machine.remove();
    }
  });
});
