// The native window (WebKitGTK) on a virtual display of its own: the real executable on a new
// simulated machine, watched through its test probe (VANTREL_WINDOW_PROBE) and a screenshot of
// the display.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { artifacts, exe, newMachine, run, sleep, stop } from './support.mjs';

const TITLE = 'Vantrel v0.2.7 \u00b7 By Orsadin';

let xvfb;
let display;

// Xvfb tells the display it took through a file descriptor of its own.
function startXvfb() {
  const child = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
    {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    },
  );
  return new Promise((ok, fail) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error('Xvfb did not start')), 15_000);
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        ok({ child, display: ':' + text.trim() });
      }
    });
    child.once('exit', (code) => fail(new Error('Xvfb ended with ' + code)));
  });
}

before(async () => {
  ({ child: xvfb, display } = await startXvfb());
});
after(async () => {
  if (xvfb) await stop(xvfb);
});

function readProbe(file) {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return null; // not written yet
  }
}

// Starts `vantrel` (the window) and waits until the probe shows `ready`; answers the child, the
// last probe and the start time.
async function startWindow(machine, ready) {
  const probe = join(machine.dir, 'probe.json');
  rmSync(probe, { force: true });
  const started = Date.now();
  const child = spawn(exe, [], {
    env: {
      ...process.env,
      DISPLAY: display,
      VANTREL_SIM_DIR: machine.sim,
      VANTREL_WINDOW_PROBE: probe,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const deadline = Date.now() + 60_000;
  let last = null;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) break;
    last = readProbe(probe);
    if (last && ready(last)) return { child, probe: last, started, stderr: () => stderr };
    await sleep(100);
  }
  await stop(child);
  assert.fail('the window did not get ready: ' + JSON.stringify(last) + '\n' + stderr);
}

// Mean colour and number of distinct colours of a region of a screenshot (ImageMagick).
async function region(file, geometry) {
  const r = await run('convert', [
    file,
    '-crop',
    geometry,
    '+repage',
    '-format',
    '%k %[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]',
    'info:',
  ]);
  assert.equal(r.code, 0, r.stderr);
  const [colours, red, green, blue] = r.stdout.trim().split(' ').map(Number);
  return { colours, red, green, blue };
}

// The display seen through X itself (Debian's xdotool and x11-utils).
function xdotool(args) {
  return run('xdotool', args, { env: { ...process.env, DISPLAY: display } });
}
async function xWindowNamed(title) {
  const r = await xdotool([
    'search',
    '--name',
    '^' + title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$',
  ]);
  const ids = r.stdout.trim().split('\n').filter(Boolean);
  assert.equal(ids.length, 1, 'windows named ' + title + ': ' + r.stdout + r.stderr);
  return ids[0];
}
async function mapState(id) {
  const r = await run('xwininfo', ['-display', display, '-id', id]);
  return /Map State: (\w+)/.exec(r.stdout)?.[1] ?? r.stderr;
}
async function focusedWindow() {
  return (await xdotool(['getwindowfocus'])).stdout.trim();
}
// Polls `ready` until it holds or 30 s have passed.
async function until(ready) {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    if (await ready()) return true;
    await sleep(100);
  }
  return false;
}

describe('the native window', () => {
  test('shows the page, answers a command through the native transport and keeps its title', async () => {
    const machine = newMachine();
    try {
      const w = await startWindow(
        machine,
        (p) => p.page?.footer === TITLE && p.page.badges.length >= 2,
      );
      const { page } = w.probe;
      assert.equal(w.probe.window_title, TITLE);
      assert.deepEqual(w.probe.window_size, [1360, 860]);
      assert.equal(w.probe.window_icon, true);
      assert.equal(page.title, 'Vantrel');
      assert.equal(page.nav, 10);
      assert.ok(
        page.badges.includes('Usuario estandar \u00b7 UAC solo cuando haga falta'),
        page.badges.join(' | '),
      );
      assert.deepEqual(page.problems, []);
      if (page.first_paint)
        console.log('# start to first paint: ' + Math.round(page.first_paint - w.started) + ' ms');

      // Then the display itself: the sidebar and the page are drawn in the theme's dark colours,
      // with text and the logo on them; outside the 1360 x 860 window the display stays black.
      // The last answers may take a moment to paint.
      const shot = join(artifacts, 'window.png');
      let seen;
      for (let tries = 0; tries < 30; tries++) {
        await sleep(500);
        const grabbed = await run('import', ['-display', display, '-window', 'root', shot]);
        assert.equal(grabbed.code, 0, grabbed.stderr);
        seen = {
          sidebar: await region(shot, '230x860+0+0'),
          content: await region(shot, '1100x860+240+0'),
          outside: await region(shot, '200x1000+1400+0'),
        };
        const { sidebar, content, outside } = seen;
        const dark = (r) => r.red < 60 && r.green < 60 && r.blue < 60;
        if (
          sidebar.colours > 50 &&
          dark(sidebar) &&
          content.colours > 50 &&
          dark(content) &&
          outside.colours === 1
        )
          break;
        seen.failed = true;
      }
      assert.ok(!seen.failed, 'the page did not paint: ' + JSON.stringify(seen));

      // A second start hands over to the running window and ends with code 0; the running one
      // brings its window back and gives it the keyboard focus. Without a window manager an
      // iconified window is an unmapped one.
      const id = await xWindowNamed(TITLE);
      // The same for a start from elsewhere (a terminal over ssh, a scheduled task): another
      // XDG_RUNTIME_DIR and no display, asking for the loopback bridge; it never serves beside
      // the window.
      const runtimeDir = join(machine.dir, 'run-elsewhere');
      mkdirSync(runtimeDir, { mode: 0o700 });
      const elsewhere = {
        ...process.env,
        VANTREL_SIM_DIR: machine.sim,
        XDG_RUNTIME_DIR: runtimeDir,
      };
      delete elsewhere.DISPLAY;
      delete elsewhere.WAYLAND_DISPLAY;
      const starts = [
        { args: [], env: { ...process.env, DISPLAY: display, VANTREL_SIM_DIR: machine.sim } },
        { args: ['--serve'], env: elsewhere },
      ];
      for (const start of starts) {
        assert.equal((await xdotool(['windowunmap', id])).code, 0);
        assert.ok(
          await until(async () => (await mapState(id)) === 'IsUnMapped'),
          'the window stayed mapped',
        );
        assert.notEqual(await focusedWindow(), id);
        const second = await run(exe, start.args, { env: start.env, timeout: 30_000 });
        assert.equal(second.code, 0, second.stdout + second.stderr);
        assert.doesNotMatch(second.stdout, /VANTREL_URL/);
        assert.ok(
          await until(
            async () => (await mapState(id)) === 'IsViewable' && (await focusedWindow()) === id,
          ),
          'the window did not come back: ' +
            (await mapState(id)) +
            ', focus on ' +
            (await focusedWindow()),
        );
        assert.equal(w.child.exitCode, null);
      }

      // A clean end removes the single-instance guard's files.
      const data = join(machine.sim, 'C/Users/Jugador/AppData/Local/Vantrel');
      assert.ok(existsSync(join(data, 'instance.lock')));
      assert.equal(await stop(w.child), 0);
      assert.ok(!existsSync(join(data, 'instance.lock')));
      assert.ok(!existsSync(join(data, 'instance.sock')));
    } finally {
      machine.remove();
    }
  });

  test('the page keeps its stored data in the data folder across starts', async () => {
    const machine = newMachine();
    try {
      const first = await startWindow(machine, (p) => p.page?.written);
      assert.equal(first.probe.page.stored, null);
      assert.equal(await stop(first.child), 0);
      assert.ok(
        existsSync(join(machine.sim, 'C/Users/Jugador/AppData/Local/Vantrel/webview/data')),
      );

      const second = await startWindow(machine, (p) => p.page?.written);
      assert.equal(second.probe.page.stored, first.probe.page.written);
      assert.equal(await stop(second.child), 0);
    } finally {
      machine.remove();
    }
  });

  test('without a display it says how to use the loopback bridge', async () => {
    const machine = newMachine();
    try {
      const env = { ...process.env, VANTREL_SIM_DIR: machine.sim };
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const r = await run(exe, [], { env });
      assert.equal(r.code, 1);
      assert.match(r.stderr, /no hay pantalla disponible.*vantrel --serve/);
    } finally {
      machine.remove();
    }
  });
});
