// Starting the real executable for the end-to-end tests: each test gets a new simulated machine
// in a temporary folder.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, '..', '..');
export const exe = process.env.VANTREL_EXE ?? join(root, 'build', 'vantrel');
export const artifacts = join(root, 'e2e', 'artifacts');
export const chromiumPath = process.env.VANTREL_CHROMIUM ?? '/usr/bin/chromium';

mkdirSync(artifacts, { recursive: true });

// A new simulated machine; `state` is written as its state file (for example, elevation).
export function newMachine(state) {
  const dir = mkdtempSync(join(tmpdir(), 'vantrel-e2e-'));
  const sim = join(dir, 'sim');
  if (state) {
    mkdirSync(sim, { recursive: true });
    writeFileSync(join(sim, 'state.json'), JSON.stringify(state));
  }
  return { dir, sim, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// One of the machine's JSON files as it is now; {} while it is not there.
export function readJson(machine, name) {
  try {
    return JSON.parse(readFileSync(join(machine.sim, name), 'utf8'));
  } catch {
    return {};
  }
}

// What runs under the machine's lock: reads the document (an object; {} when it is missing or
// unreadable), applies the change and writes the result to a new file renamed over the old one.
const LOCKED_CHANGE = `
const fs = require('node:fs');
const [file, source, args] = process.argv.slice(1);
let doc = {};
try {
  const read = JSON.parse(fs.readFileSync(file, 'utf8'));
  if (read && typeof read === 'object' && !Array.isArray(read)) doc = read;
} catch {}
const change = new Function('return (' + source + ')')();
const next = change(doc, ...JSON.parse(args)) ?? doc;
const tmp = file + '.tmp.' + process.pid;
fs.writeFileSync(tmp, JSON.stringify(next));
fs.renameSync(tmp, file);
`;

// Changes one of the machine's JSON files while the engine runs, as the machine writes its
// state: under an exclusive lock of "<file>.lock" (flock), read, changed and replaced whole.
// `change(doc, ...args)` changes the document or answers a new one; it runs in another process,
// so it uses only its arguments (JSON values).
export function updateMachineJson(machine, name, change, ...args) {
  const file = join(machine.sim, name);
  mkdirSync(dirname(file), { recursive: true });
  const r = spawnSync(
    'flock',
    [
      '--exclusive',
      file + '.lock',
      process.execPath,
      '-e',
      LOCKED_CHANGE,
      file,
      String(change),
      JSON.stringify(args),
    ],
    { encoding: 'utf8' },
  );
  assert.equal(r.status, 0, 'the locked change of ' + name + ': ' + (r.error ?? r.stderr));
}

// Changes values of the machine's state file while the engine runs.
export function setMachineState(machine, change) {
  updateMachineJson(machine, 'state.json', (doc, values) => ({ ...doc, ...values }), change);
}

// How many consent prompts the machine has shown.
export const prompts = (machine) => readJson(machine, 'state.json').prompts ?? 0;

// Ends a child and answers its exit code (null when it ended by a signal).
export function stop(child, signal = 'SIGTERM') {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((done) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
    child.once('exit', (code) => {
      clearTimeout(timer);
      done(code);
    });
    child.kill(signal);
  });
}

// `vantrel --serve` on the machine; resolves once it has printed its launch address.
export function startServe(machine) {
  const child = spawn(exe, ['--serve'], {
    env: { ...process.env, VANTREL_SIM_DIR: machine.sim },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  return new Promise((ok, fail) => {
    let out = '';
    const timer = setTimeout(
      () => fail(new Error('no launch address within 30 s: ' + stderr)),
      30_000,
    );
    child.stdout.on('data', (d) => {
      out += d;
      const m = /VANTREL_URL=(\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        ok({ child, url: m[1], stderr: () => stderr });
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      fail(new Error('vantrel --serve ended with ' + code + ': ' + stderr));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs a program to its end; answers its exit code and output.
export function run(program, args, options = {}) {
  return new Promise((done) => {
    const child = spawn(program, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.once('error', (e) => done({ code: -1, stdout, stderr: String(e) }));
    child.once('exit', (code) => done({ code, stdout, stderr }));
  });
}

// The interface in a new page of `browser`, served by `vantrel --serve` on `machine`, once the
// sidebar is drawn. `problems` collects page errors and what the console reports as an error or
// a warning, except a command's own refusal (a 400 answer of /invoke/…), which the page shows;
// with `strict`, that refusal is a problem as well. `watch(page, problems)` adds a test's own
// listeners before the page loads. `close()` ends the page and the engine, which must end with
// code 0, and removes the machine.
export async function openInterface(browser, machine, { strict = false, watch } = {}) {
  const served = await startServe(machine);
  const context = await browser.newContext({ viewport: { width: 1360, height: 900 } });
  const page = await context.newPage();
  const problems = [];
  const commandAnswer = (url) => new URL(url).pathname.startsWith('/invoke/');
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => {
    if (m.type() !== 'error' && m.type() !== 'warning') return;
    if (!strict && /status of 400/.test(m.text()) && commandAnswer(m.location().url)) return;
    problems.push(m.type() + ': ' + m.text() + ' ' + m.location().url);
  });
  watch?.(page, problems);
  await page.goto(served.url);
  await page
    .locator('.sidebar-foot')
    .getByText(/^Vantrel v/)
    .waitFor();
  return {
    page,
    problems,
    machine,
    origin: new URL(served.url).origin,
    async close() {
      await context.close();
      assert.equal(await stop(served.child), 0);
      machine.remove();
    },
  };
}

// The toast that answers an action, found by its text and kind.
export async function toast(page, text, err) {
  const t = page.locator(err ? '.toast-wrap .toast.err' : '.toast-wrap .toast:not(.err)');
  await t.filter({ hasText: text }).first().waitFor();
}
