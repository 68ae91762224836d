// The interface in headless Chromium over the loopback bridge, against the real executable on a
// new simulated machine.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import {
  artifacts,
  chromiumPath,
  newMachine,
  openInterface,
  sleep,
  updateMachineJson,
} from './support.mjs';

const SIDEBAR = [
  ['Dashboard', 'Dashboard'],
  ['Optimize My PC', 'Optimize My PC'],
  ['Warzone', 'Warzone Optimizer'],
  ['CPU \u00b7 GPU \u00b7 RAM', 'Hardware'],
  ['Energia', 'Energy Manager'],
  ['Drivers', 'Driver Center'],
  ['Windows', 'Windows Optimizer'],
  ['Benchmark', 'Benchmark y comparacion'],
  ['Seguridad', 'Seguridad y restauracion'],
  ['Apariencia', 'Apariencia'],
];

// A real server on another loopback port that any origin may read (CORS open, a real image):
// what a page cannot take from it, only its policy refused. `hits` lists the paths requested.
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);
async function otherOrigin() {
  const hits = [];
  const server = createServer((req, res) => {
    hits.push(req.url);
    if (req.url === '/y.png') {
      res.writeHead(200, { 'Content-Type': 'image/png', 'Access-Control-Allow-Origin': '*' });
      res.end(PIXEL);
    } else {
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
      res.end('desde otro origen');
    }
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  return {
    origin: 'http://127.0.0.1:' + server.address().port,
    hits,
    close: () =>
      new Promise((done) => {
        server.close(done);
        server.closeAllConnections();
      }),
  };
}

// A page on another loopback port that frames `target` and a page of its own (the control).
async function framingSite(target) {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    if (req.url === '/own') {
      res.end('<!doctype html><p id="own">propia</p>');
    } else {
      res.end(
        '<!doctype html><iframe id="ui" src="' +
          target +
          '/"></iframe><iframe id="own" src="/own"></iframe>',
      );
    }
  });
  await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
  return {
    origin: 'http://127.0.0.1:' + server.address().port,
    close: () =>
      new Promise((done) => {
        server.close(done);
        server.closeAllConnections();
      }),
  };
}

// One browser for the file; each test opens its own machine, engine and page.
let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

// The interface on a new machine, where every failed request and error response is a problem as
// well.
async function open(machineState) {
  const s = await openInterface(browser, newMachine(machineState), {
    watch(page, problems) {
      // A command that fails answers 400 over the loopback bridge: that is the command's own
      // answer, checked where it matters.
      const commandAnswer = (url) => new URL(url).pathname.startsWith('/invoke/');
      page.on('requestfailed', (r) => {
        // The event stream is cut when the page goes away (a reload).
        if (
          new URL(r.url()).pathname === '/events' &&
          r.failure()?.errorText === 'net::ERR_ABORTED'
        )
          return;
        problems.push('request failed: ' + r.url() + ' ' + r.failure()?.errorText);
      });
      page.on('response', (r) => {
        if (r.status() >= 400 && !(r.status() === 400 && commandAnswer(r.url()))) {
          problems.push('HTTP ' + r.status() + ': ' + r.url());
        }
      });
    },
  });
  await s.page.locator('.sidebar-foot').getByText('Vantrel v0.2.7 \u00b7 By Orsadin').waitFor();
  return s;
}

describe('the interface in Chromium', () => {
  test('the shell: sidebar, pages, badges, version, a failed command as a toast', async () => {
    const s = await open();
    try {
      const { page } = s;
      assert.equal(await page.title(), 'Vantrel');
      const nav = page.locator('.sidebar .nav-btn');
      assert.deepEqual(
        await nav.locator('.nav-label').allTextContents(),
        SIDEBAR.map(([label]) => label),
      );
      await page
        .locator('.topbar')
        .getByText('Usuario estandar \u00b7 UAC solo cuando haga falta')
        .waitFor();
      await page.screenshot({ path: join(artifacts, 'chromium-shell.png') });

      for (const [label, heading] of SIDEBAR) {
        await nav.filter({ hasText: label }).click();
        await page.locator('.topbar h1').getByText(heading, { exact: true }).waitFor();
        assert.equal(await page.locator('.nav-btn.active .nav-label').textContent(), label);
      }

      // A command that fails answers its error, shown as an error toast: the game's launch on a
      // machine where it is not installed.
      updateMachineJson(s.machine, 'launchers.json', () => ({ install: 'none' }));
      await page.locator('.topbar .btn-play').click();
      const toast = page.locator('.toast-wrap .toast.err');
      await toast.waitFor();
      assert.equal(await toast.textContent(), 'No se encontro Call of Duty instalado.');

      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('an elevated machine shows the administrator badge', async () => {
    const s = await open({ elevated: true });
    try {
      await s.page.locator('.topbar').getByText('Ejecutando como administrador').waitFor();
      assert.equal(await s.page.locator('.topbar').getByText('Usuario estandar').count(), 0);
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('the theme chosen on the Appearance page survives a reload', async () => {
    const s = await open();
    try {
      const { page } = s;
      const accent = () =>
        page.evaluate(() => document.documentElement.style.getPropertyValue('--neon'));
      await page.locator('.nav-btn').filter({ hasText: 'Apariencia' }).click();
      await page.locator('.theme-chip').filter({ hasText: 'Rojo' }).click();
      await page.getByRole('button', { name: 'Guardar' }).click();
      await page.locator('.toast').getByText('Colores guardados').waitFor();
      assert.equal(await accent(), '#ff3b3b');
      await page.screenshot({ path: join(artifacts, 'chromium-appearance.png') });

      await page.reload();
      await page.locator('.sidebar-foot').getByText('Vantrel v0.2.7').waitFor();
      assert.equal(await accent(), '#ff3b3b');
      await page.locator('.nav-btn').filter({ hasText: 'Apariencia' }).click();
      await page.locator('.theme-chip.active').filter({ hasText: 'Rojo' }).waitFor();
      assert.deepEqual(
        JSON.parse(await page.evaluate(() => localStorage.getItem('vantrel.theme'))),
        {
          accent: '#ff3b3b',
          bg: '#0a0606',
          panel: '#150d0d',
          line: '#2e1c1c',
          text: '#f2e6e6',
        },
      );
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });

  test('a page on another loopback port cannot frame the interface', async () => {
    const s = await open();
    const site = await framingSite(s.origin);
    try {
      // The same browser, logged in: the session cookie goes with the frame's request, since
      // another port of 127.0.0.1 is the same site.
      const page = await s.page.context().newPage();
      const answers = [];
      page.on('response', (r) => {
        if (new URL(r.url()).origin === s.origin) answers.push([r.url(), r.status()]);
      });
      const refusals = [];
      page.on('console', (m) => {
        if (m.text().includes("frame-ancestors 'none'")) refusals.push(m.text());
      });
      await page.goto(site.origin + '/');
      const own = page.frames().find((f) => f.url() === site.origin + '/own');
      assert.ok(own, 'the control frame is there');
      await own.locator('#own').waitFor();
      // The engine answered the frame with the interface, and the browser refused to show it.
      for (let i = 0; i < 200 && refusals.length === 0; ++i) await sleep(50);
      assert.equal(refusals.length, 1, 'the browser says it refused the frame');
      assert.deepEqual(answers, [[s.origin + '/', 200]]);
      const ui = page.frames().find((f) => f !== page.mainFrame() && f !== own);
      assert.ok(ui, 'the interface frame is there');
      assert.notEqual(new URL(ui.url()).origin, s.origin);
      assert.equal(await ui.locator('.sidebar').count(), 0);
      await page.close();
      assert.deepEqual(s.problems, []);
    } finally {
      await site.close();
      await s.close();
    }
  });

  test('the policy keeps the page to its own origin', async () => {
    const s = await open();
    const other = await otherOrigin();
    try {
      // Run as the page's own code would.
      const attempt = (target) => {
        const image = (src) =>
          new Promise((done) => {
            const img = new Image();
            img.onload = () => done('loaded');
            img.onerror = () => done('refused');
            img.src = src;
          });
        return Promise.all([
          fetch(target + '/x').then(
            (r) => r.text(),
            () => 'refused',
          ),
          image(target + '/y.png'),
        ]);
      };
      // Without the policy, a page reaches the other server...
      const control = await s.page.context().newPage();
      assert.deepEqual(await control.evaluate(attempt, other.origin), [
        'desde otro origen',
        'loaded',
      ]);
      await control.close();
      assert.deepEqual(other.hits.splice(0).sort(), ['/x', '/y.png']);

      // ...and from ours every attempt to reach it is refused before it leaves the browser.
      const seen = await s.page.evaluate(async (target) => {
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) =>
          violations.push(e.violatedDirective),
        );
        const fetched = await fetch(target + '/x').then(
          () => 'loaded',
          () => 'refused',
        );
        const image = (src) =>
          new Promise((done) => {
            const img = new Image();
            img.onload = () => done('loaded');
            img.onerror = () => done('refused');
            img.src = src;
          });
        const foreign = await image(target + '/y.png');
        const inline = await image(
          'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==',
        );
        const script = document.createElement('script');
        script.textContent = 'window.__inlineRan = true';
        document.head.appendChild(script);
        await new Promise((r) => setTimeout(r, 100));
        return { fetched, foreign, inline, inlineRan: window.__inlineRan === true, violations };
      }, other.origin);
      assert.deepEqual(seen, {
        fetched: 'refused',
        foreign: 'refused',
        inline: 'loaded',
        inlineRan: false,
        violations: ['connect-src', 'img-src', 'script-src-elem'],
      });
      assert.deepEqual(other.hits, []);
    } finally {
      await other.close();
      await s.close();
    }
  });
});
