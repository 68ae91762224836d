// The Driver center in headless Chromium against `vantrel --serve` on a new simulated machine
// whose network has a local vendor site over TLS (a test CA and a server certificate made with
// OpenSSL): counts, tabs, search, trusted and refused downloads, an install and the history.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createServer } from 'node:https';
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { artifacts, chromiumPath, newMachine, openInterface, run } from './support.mjs';

const NVIDIA_SUBJECT =
  'CN=NVIDIA Corporation, O=NVIDIA Corporation, L=Santa Clara, S=California, C=US';
const NAMES = ['www.nvidia.com', 'us.download.nvidia.com', 'www.amd.com'];

async function openssl(dir, args) {
  const r = await run('openssl', args, { cwd: dir });
  assert.equal(r.code, 0, 'openssl ' + args.join(' ') + ': ' + r.stderr);
}

// A CA and a certificate for the site's names, signed by it.
async function makeCertificates(dir) {
  await openssl(dir, [
    'req',
    '-x509',
    '-newkey',
    'ec',
    '-pkeyopt',
    'ec_paramgen_curve:P-256',
    '-nodes',
    '-keyout',
    'ca.key',
    '-out',
    'ca.pem',
    '-days',
    '30',
    '-subj',
    '/CN=Vantrel Test CA',
    '-addext',
    'basicConstraints=critical,CA:TRUE',
    '-addext',
    'keyUsage=critical,keyCertSign,cRLSign',
  ]);
  await openssl(dir, [
    'req',
    '-newkey',
    'ec',
    '-pkeyopt',
    'ec_paramgen_curve:P-256',
    '-nodes',
    '-keyout',
    'site.key',
    '-out',
    'site.csr',
    '-subj',
    '/CN=' + NAMES[0],
  ]);
  writeFileSync(join(dir, 'site.ext'), 'subjectAltName=' + NAMES.map((n) => 'DNS:' + n).join(','));
  await openssl(dir, [
    'x509',
    '-req',
    '-in',
    'site.csr',
    '-CA',
    'ca.pem',
    '-CAkey',
    'ca.key',
    '-CAcreateserial',
    '-out',
    'site.pem',
    '-days',
    '30',
    '-extfile',
    'site.ext',
  ]);
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

const signedInstaller = Buffer.from('{"simulated_installer":true,"exit":0,"tag":"geforce"}');
const unsignedInstaller = Buffer.from('{"simulated_installer":true,"exit":0,"tag":"other"}');
const files = {
  '/Windows/560.94/geforce-560.94.exe': signedInstaller,
  '/Windows/unsigned.exe': unsignedInstaller,
};

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

async function open() {
  const machine = newMachine();
  mkdirSync(machine.sim, { recursive: true });
  await makeCertificates(machine.dir);
  const site = createServer(
    {
      key: readFileSync(join(machine.dir, 'site.key')),
      cert: readFileSync(join(machine.dir, 'site.pem')),
    },
    (req, res) => {
      const path = new URL(req.url, 'https://x').pathname;
      if (path === '/drivers/latest.exe') {
        res.writeHead(302, { Location: 'https://www.amd.com/drivers/amd.exe' });
        res.end();
      } else if (files[path] || path === '/drivers/amd.exe') {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        res.end(files[path] ?? signedInstaller);
      } else {
        res.writeHead(404);
        res.end();
      }
    },
  );
  await new Promise((ok) => site.listen(0, '127.0.0.1', ok));
  const port = site.address().port;
  // The machine's state: its trusted roots, its hosts table and its signature table.
  writeFileSync(join(machine.sim, 'ca.pem'), readFileSync(join(machine.dir, 'ca.pem')));
  writeFileSync(
    join(machine.sim, 'hosts.json'),
    JSON.stringify(Object.fromEntries(NAMES.map((n) => [n, '127.0.0.1:' + port]))),
  );
  writeFileSync(
    join(machine.sim, 'authenticode.json'),
    JSON.stringify({
      [sha256(signedInstaller)]: {
        status: 'Valid',
        subject: NVIDIA_SUBJECT,
        issuer: 'CN=Test Code Signing CA',
        thumbprint: 'A1B2C3',
      },
    }),
  );
  const app = await openInterface(browser, machine);
  const { page, problems } = app;
  return {
    page,
    machine,
    problems,
    async close() {
      await app.close();
      await new Promise((ok) => site.close(ok));
    },
  };
}

const toastTexts = (page) =>
  page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent));

describe('the Driver center in Chromium', () => {
  test('lists, filters, downloads, refuses, installs and shows the history', async () => {
    const s = await open();
    try {
      const { page } = s;
      await page.getByTitle('Drivers').click();
      await page.locator('table').first().getByText('NVIDIA GeForce RTX 4070').waitFor();

      // Counts: the total and one card per status.
      const cards = await page.evaluate(() =>
        [...document.querySelectorAll('.card.stat')].map((c) => [
          c.querySelector('.stat-label').textContent,
          c.querySelector('.stat-value').textContent,
        ]),
      );
      const total = Number(cards[0][1]);
      assert.equal(cards[0][0], 'Drivers analizados');
      assert.ok(total > 10, String(total));
      assert.equal(
        cards.slice(1).reduce((n, c) => n + Number(c[1]), 0),
        total,
      );
      assert.ok(cards.some(([label]) => label === 'Sin firma'));

      // A tab and a search, with a machine text that holds markup characters.
      await page.getByRole('button', { name: 'GPU', exact: true }).click();
      const gpuRows = page
        .locator('.card', { hasText: 'Controladores instalados' })
        .locator('tbody tr');
      assert.equal(await gpuRows.count(), 2);
      await page.getByText('NVIDIA 560.94').waitFor();
      await page.getByRole('button', { name: 'Todos', exact: true }).click();
      await page.getByPlaceholder('Buscar...').fill('realtek');
      const found = await page
        .locator('.card', { hasText: 'Controladores instalados' })
        .locator('tbody tr td:first-child > div:first-child')
        .allTextContents();
      assert.deepEqual(found.sort(), [
        'Realtek Gaming 2.5GbE Family Controller',
        'Realtek High Definition Audio',
        "Realtek's Audio Console & <Effects>",
      ]);

      // A refused download: an unsigned file.
      const link = page.getByLabel('Enlace del instalador');
      await link.fill('https://www.nvidia.com/Windows/unsigned.exe');
      await page.getByRole('button', { name: 'Descargar y verificar' }).click();
      await page.getByText('Verificacion fallida').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Instalar...' }).count(), 0);

      // A redirect to another vendor: refused, only a toast.
      await link.fill('https://www.nvidia.com/drivers/latest.exe');
      await page.getByRole('button', { name: 'Descargar y verificar' }).click();
      await page
        .locator('.toast')
        .getByText(
          'La descarga redirigio a un sitio no oficial (https://www.amd.com/drivers/amd.exe); se elimino el archivo.',
        )
        .waitFor();

      // A trusted one, then its install; the field changes meanwhile.
      const url = 'https://us.download.nvidia.com/Windows/560.94/geforce-560.94.exe';
      await link.fill(url);
      await page.getByRole('button', { name: 'Descargar y verificar' }).click();
      await page.getByText('Verificacion correcta').waitFor();
      await page.screenshot({ path: join(artifacts, 'drivers.png'), fullPage: true });
      await link.fill('https://www.nvidia.com/otra-cosa.exe');
      await page.getByRole('button', { name: 'Instalar...' }).click();
      await page.getByRole('button', { name: 'Crear punto de restauracion e instalar' }).click();
      await page
        .locator('.toast')
        .getByText('Instalador iniciado. Sigue los pasos del fabricante.')
        .waitFor();
      const toasts = await toastTexts(page);
      assert.ok(
        toasts.some((t) => t === 'Punto de restauracion creado'),
        JSON.stringify(toasts),
      );

      // The machine recorded the start of the verified bytes; nothing ran.
      const started = JSON.parse(readFileSync(join(s.machine.sim, 'started.json'), 'utf8')).starts;
      assert.equal(started.length, 1);
      assert.equal(started[0].kind, 'installer');
      assert.equal(started[0].sha256, sha256(signedInstaller));
      assert.ok(existsSync(started[0].path));

      // The history: the start (with the download's own address), the download, the refusal.
      const history = page
        .locator('.card', { hasText: 'Historial de actualizaciones' })
        .locator('tbody tr');
      await history.nth(2).waitFor();
      const rows = await history.evaluateAll((trs) =>
        trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)),
      );
      assert.equal(rows.length, 3);
      assert.equal(rows[0][2], 'instalador iniciado por el usuario');
      assert.equal(rows[0][3], url);
      assert.equal(rows[1][2], 'descargado y verificado');
      assert.equal(rows[1][1], url);
      assert.equal(rows[2][2], 'rechazado');
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });
});
