// Every page as a player meets it, in headless Chromium over `vantrel --serve` on a new
// simulated machine, at 1366 x 768 and 1024 x 640: each control carries its design-system
// class, text reads against its own ground, nothing is wider than the main column, a page opens
// at its top, Tab reaches every action and shows where it is, no ended animation keeps a
// transform, and a dialog sits above the whole document and keeps the keyboard inside it.
// Screenshots go to e2e/artifacts/pages-*.png.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import {
  artifacts,
  chromiumPath,
  newMachine,
  openInterface,
  startServe,
  stop,
} from './support.mjs';

const SIZES = [
  [1366, 768],
  [1024, 640],
];

// The sidebar's entries (their tooltips) with the heading each page shows.
const PAGES = [
  ['Dashboard', 'Dashboard'],
  ['Optimize My PC', 'Optimize My PC'],
  ['Warzone', 'Warzone Optimizer'],
  ['CPU \u00B7 GPU \u00B7 RAM', 'Hardware'],
  ['Energia', 'Energy Manager'],
  ['Drivers', 'Driver Center'],
  ['Windows', 'Windows Optimizer'],
  ['Benchmark', 'Benchmark y comparacion'],
  ['Seguridad', 'Seguridad y restauracion'],
  ['Apariencia', 'Apariencia'],
];

// The further views of a page, reached by its tabs in this order, each checked as a page.
const VIEWS = {
  'Warzone Optimizer': ['Configuracion del juego', 'Todos los ajustes (avanzado)'],
};

// Dialogs opened on a page (and only cancelled): the page's heading and the opener's text.
const DIALOGS = [
  ['Optimize My PC', 'Aplicar seleccionadas'],
  ['Hardware', 'Activar sensores avanzados'],
  ['Warzone Optimizer', 'Medir sin avisos UAC'],
];

// What a page needs before it is looked at, so that its main task's controls are there: the
// Benchmark page records one run (once) for its table of runs and each run's actions.
const PREPARE = {
  // The per-core card comes with the engine's first sample.
  Dashboard: (page) => page.locator('.cores .core').first().waitFor(),
  // Optimize My PC runs its analysis (on a sample of the machine) to its selection step.
  'Optimize My PC': async (page) => {
    await page.locator('.top-right .badge', { hasText: 'Estado:' }).waitFor();
    await page.getByRole('button', { name: 'OPTIMIZE MY PC', exact: true }).click();
    await page.locator('.step.cur').getByText('5. Seleccionar').waitFor({ timeout: 60_000 });
  },
  'Benchmark y comparacion': async (page) => {
    if ((await page.locator('.page table tbody tr').count()) > 0) return;
    await page.getByRole('button', { name: 'Iniciar captura' }).click();
    // The engine keeps a run of three samples or more.
    await page
      .locator('.badge.ok')
      .getByText(/ · ([4-9]|\d\d+) muestras$/)
      .waitFor();
    await page.getByRole('button', { name: 'Detener y guardar' }).click();
    await page.locator('.page table tbody tr').first().waitFor();
  },
};

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

// Waits until the page has shown its data and every animation that ends has ended: no loading
// notice is left (whatever its text), so the cards that come with the data are already in.
async function settle(page) {
  await page.waitForFunction(() => document.querySelector('.page .loading') === null);
  // Every animation that ends has ended, and none has begun in the two frames after: a view
  // drawn once its data has come starts its own animations later than the click.
  await page.evaluate(async () => {
    const running = () =>
      document
        .getAnimations()
        .filter((a) => a.effect?.getTiming().iterations !== Infinity && a.playState !== 'finished');
    const twoFrames = () =>
      new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    for (;;) {
      const now = running();
      if (now.length === 0) {
        await twoFrames();
        if (running().length === 0) return;
        continue;
      }
      await Promise.all(now.map((a) => a.finished.catch(() => {})));
    }
  });
}

// What the page shows that breaks the rules, one text per fault naming the element.
function inspect() {
  const DESIGN = ['btn', 'nav-btn', 'tab', 'btn-hero', 'btn-play', 'badge', 'theme-chip', 'link'];
  const faults = [];
  const name = (el) => {
    let text = (el.getAttribute('aria-label') || el.textContent || '').trim().replace(/\s+/g, ' ');
    if (text.length > 50) text = text.slice(0, 50) + '...';
    const cls =
      typeof el.className === 'string' && el.className
        ? '.' + el.className.trim().replace(/\s+/g, '.')
        : '';
    return el.tagName.toLowerCase() + cls + (text ? ' "' + text + '"' : '');
  };
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    const s = getComputedStyle(el);
    return s.visibility !== 'hidden' && s.display !== 'none' && !el.closest('[hidden]');
  };

  // Controls and links without their design-system class.
  for (const el of document.querySelectorAll(
    '.app button, .app [role=button], .app a, .app .link, .app input[type=button], .app input[type=submit]',
  )) {
    if (!visible(el)) continue;
    if (!DESIGN.some((c) => el.classList.contains(c)))
      faults.push('control without its design-system class: ' + name(el));
  }

  // Contrast of text against its own ground (the first ground below it; a gradient counts by
  // its worst colour), blended through translucent grounds.
  const parse = (c) => {
    const m = /rgba?\(([^)]+)\)/.exec(c);
    if (!m) return null;
    const p = m[1]
      .split(/[ ,/]+/)
      .filter(Boolean)
      .map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  };
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a),
    g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a),
    a: 1,
  });
  const lum = (c) => {
    const ch = [c.r, c.g, c.b].map((v) => {
      v /= 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
  };
  const ratio = (a, b) => {
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  // The grounds an element's text lies on, from its own box downwards: each a list of colours
  // (a gradient gives its stops).
  const grounds = (el) => {
    let layers = [];
    for (let e = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      const stops = [...s.backgroundImage.matchAll(/rgba?\([^)]+\)/g)].map((m) => parse(m[0]));
      const bg = parse(s.backgroundColor);
      if (stops.length) layers.push(stops);
      else if (bg && bg.a > 0) layers.push([bg]);
      if (layers.length && layers[layers.length - 1].every((c) => c.a >= 1)) break;
    }
    // Blend from the bottom up; each colour of each layer is a candidate.
    let result = [{ r: 255, g: 255, b: 255, a: 1 }];
    for (let i = layers.length - 1; i >= 0; i--)
      result = layers[i].flatMap((c) => result.map((u) => over(c, u)));
    return result;
  };
  const checked = new Set();
  const walker = document.createTreeWalker(document.querySelector('.app'), NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!n.textContent.trim() || checked.has(el) || el.closest('svg')) continue;
    checked.add(el);
    if (!visible(el) || el.closest(':disabled, [aria-disabled=true]')) continue;
    const s = getComputedStyle(el);
    let opacity = 1;
    for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    const under = grounds(el);
    const fg = parse(s.color);
    if (!fg) continue;
    const size = parseFloat(s.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700);
    const need = large ? 3 : 4.5;
    const worst = Math.min(...under.map((u) => ratio(over({ ...fg, a: fg.a * opacity }, u), u)));
    if (worst < need - 0.005)
      faults.push('contrast ' + worst.toFixed(2) + ':1 (needs ' + need + ':1): ' + name(el));
  }

  // Nothing wider than the main column: the outermost element that reaches past its right edge,
  // or that a box of its own scrolls sideways.
  const main = document.querySelector('main.main');
  const mr = main.getBoundingClientRect();
  const right = mr.left + main.clientWidth + 0.5;
  if (main.scrollWidth > main.clientWidth)
    faults.push(
      'the main column scrolls sideways (' + main.scrollWidth + ' > ' + main.clientWidth + ')',
    );
  const wide = [];
  for (const el of main.querySelectorAll('*')) {
    if (!visible(el) || wide.some((w) => w.contains(el))) continue;
    if (el.getBoundingClientRect().right > right) {
      // Inside a box that clips without scrolling it is cut on purpose (an ellipsis).
      let clipped = false;
      for (let e = el.parentElement; e && e !== main; e = e.parentElement) {
        const ox = getComputedStyle(e).overflowX;
        if ((ox === 'hidden' || ox === 'clip') && e.getBoundingClientRect().right <= right)
          clipped = true;
      }
      if (!clipped) {
        wide.push(el);
        faults.push(
          'wider than the main column (' +
            Math.round(el.getBoundingClientRect().right - right) +
            ' px past it): ' +
            name(el),
        );
      }
    }
  }
  for (const el of main.querySelectorAll('*')) {
    const ox = getComputedStyle(el).overflowX;
    if ((ox === 'auto' || ox === 'scroll') && el.scrollWidth > el.clientWidth + 1 && visible(el))
      faults.push(
        'scrolls sideways (' + el.scrollWidth + ' > ' + el.clientWidth + '): ' + name(el),
      );
  }

  // An animation that has ended keeps no transform on its element: a kept transform makes the
  // element the frame of everything fixed inside it.
  const kept = document.getAnimations().filter((a) => {
    const fill = a.effect?.getComputedTiming().fill;
    if (a.playState !== 'finished' || (fill !== 'forwards' && fill !== 'both')) return false;
    return a.effect.getKeyframes().some((k) => 'transform' in k);
  });
  if (kept.length)
    faults.push(
      kept.length +
        ' ended animation(s) keep their transform, the first on: ' +
        name(kept[0].effect.target),
    );

  // A dialog lives in the top layer or at the end of the body, never inside the page.
  for (const d of document.querySelectorAll('[role=dialog], dialog, .modal')) {
    const top = d.matches('dialog') && d.matches(':modal');
    if (!top && d.closest('#root')) faults.push('dialog inside the page: ' + name(d));
  }
  return faults;
}

// Presses Tab round the whole document; answers the actions it never reached and those it
// reached without a visible focus ring.
async function tabRound(page) {
  await page.evaluate(() => {
    const actions = [
      ...document.querySelectorAll(
        '.app button, .app a, .app input, .app select, .app textarea, .app [role=button], .app [tabindex], .app label, .app *',
      ),
    ].filter((el) => {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || el.closest('[hidden], [inert]')) return false;
      if (el.disabled || el.closest('fieldset:disabled')) return false;
      // Taken out of the Tab order on purpose: an inert sample (the colour preview's buttons).
      if (el.closest('[tabindex="-1"], [aria-hidden=true]')) return false;
      const interactive = el.matches(
        'button, a, input, select, textarea, [role=button], [tabindex]:not([tabindex="-1"])',
      );
      // Something that looks pressable: a hand cursor of its own, not taken from its parent.
      const pointer =
        getComputedStyle(el).cursor === 'pointer' &&
        (!el.parentElement || getComputedStyle(el.parentElement).cursor !== 'pointer');
      return interactive || pointer;
    });
    if (window.__tab) document.removeEventListener('focusin', window.__tab.watch);
    window.__tab = { actions, seen: new Set(), ringless: new Set() };
    window.__tab.watch = (e) => {
      const el = e.target;
      window.__tab.seen.add(el);
      const s = getComputedStyle(el);
      const ring =
        (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0) || s.boxShadow !== 'none';
      if (!ring) window.__tab.ringless.add(el);
    };
    document.addEventListener('focusin', window.__tab.watch);
    document.activeElement?.blur();
  });
  const count = await page.evaluate(() => window.__tab.actions.length);
  for (let i = 0; i < count + 40; i++) await page.keyboard.press('Tab');
  return page.evaluate(() => {
    const { actions, seen, ringless } = window.__tab;
    const name = (el) => {
      let text = (el.getAttribute('aria-label') || el.textContent || el.getAttribute('title') || '')
        .trim()
        .replace(/\s+/g, ' ');
      if (text.length > 50) text = text.slice(0, 50) + '...';
      const cls =
        typeof el.className === 'string' && el.className
          ? '.' + el.className.trim().replace(/\s+/g, '.')
          : '';
      return el.tagName.toLowerCase() + cls + (text ? ' "' + text + '"' : '');
    };
    const faults = [];
    for (const el of actions) {
      // Tab reaches one radio button of a group; the arrows move within it.
      if (el.matches('input[type=radio]')) {
        const group = [...document.querySelectorAll('input[type=radio]')].filter(
          (r) => r.name === el.name,
        );
        if (group.some((r) => seen.has(r))) continue;
      }
      // A control inside a reached one (a label's own box) counts as reached.
      if ([...seen].some((s) => s === el || s.contains(el) || el.contains(s))) continue;
      faults.push('not reachable with Tab: ' + name(el));
    }
    for (const el of ringless)
      if (el.closest('.app')) faults.push('no visible focus ring: ' + name(el));
    return faults;
  });
}

// Opens a dialog by its opener, checks where it is drawn and that it keeps focus, and closes it
// with Escape; answers the faults.
async function dialogFaults(page, opener, shot) {
  const button = page.locator('main.main button', { hasText: opener }).first();
  await button.waitFor();
  await button.focus();
  await page.keyboard.press('Enter');
  const dialog = page.locator('[role=dialog]');
  await dialog.waitFor();
  await settle(page);
  await page.screenshot({ path: shot });
  const faults = (
    await page.evaluate(() => {
      const out = [];
      const d = document.querySelector('[role=dialog]');
      const top = d.matches('dialog') && d.matches(':modal');
      if (!top && d.closest('#root')) out.push('dialog inside the page');
      const ground = d.closest('.modal-bg') ?? d;
      const g = ground.getBoundingClientRect();
      if (!top && (g.left > 0 || g.top > 0 || g.right < innerWidth || g.bottom < innerHeight))
        out.push('its ground does not cover the window');
      const r = d.getBoundingClientRect();
      if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth)
        out.push('cut off by the window');
      for (const b of d.querySelectorAll('button')) {
        const br = b.getBoundingClientRect();
        const hit = document.elementFromPoint(br.left + br.width / 2, br.top + br.height / 2);
        if (!b.contains(hit))
          out.push('its button "' + b.textContent + '" lies under another element');
      }
      if (!d.contains(document.activeElement)) out.push('focus did not move into it');
      return out;
    })
  ).map((f) => f + ' ("' + opener + '")');
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press(i % 2 ? 'Shift+Tab' : 'Tab');
    await page.keyboard.press('Tab');
    if (
      !(await page.evaluate(() =>
        document.querySelector('[role=dialog]').contains(document.activeElement),
      ))
    ) {
      faults.push('Tab left the dialog ("' + opener + '")');
      break;
    }
  }
  await page.keyboard.press('Escape');
  await dialog
    .waitFor({ state: 'detached' })
    .catch(() => faults.push('Escape did not close the dialog ("' + opener + '")'));
  if (!(await button.evaluate((b) => b === document.activeElement)))
    faults.push('focus did not go back to the opener ("' + opener + '")');
  return faults;
}

describe('every page at 1366x768 and 1024x640', () => {
  test('controls, contrast, width, scroll, Tab and dialogs', { timeout: 600_000 }, async () => {
    const app = await openInterface(browser, newMachine());
    const { page } = app;
    const faults = [];
    try {
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        for (const [label, title] of PAGES) {
          const where = title + ' at ' + width + 'x' + height + ': ';
          // Leave the page before scrolled to its end.
          await page.evaluate(() => {
            const main = document.querySelector('main.main');
            main.scrollTop = main.scrollHeight;
          });
          await page.locator('.sidebar .nav-btn[title="' + label + '"]').click();
          await page.locator('.topbar h1').getByText(title, { exact: true }).waitFor();
          await settle(page);
          const prepare = PREPARE[title];
          if (prepare) {
            await prepare(page);
            await settle(page);
          }
          const scroll = await page.evaluate(() => document.querySelector('main.main').scrollTop);
          if (scroll !== 0) faults.push(where + 'opened at scroll ' + scroll + ', not at its top');
          await page.screenshot({
            path: join(
              artifacts,
              'pages-' + title.replace(/\W+/g, '-') + '-' + width + 'x' + height + '.png',
            ),
          });
          for (const f of await page.evaluate(inspect)) faults.push(where + f);
          for (const f of await tabRound(page)) faults.push(where + f);
          for (const [on, opener] of DIALOGS) {
            if (on !== title) continue;
            const shot = join(
              artifacts,
              'pages-dialog-' + opener.replace(/\W+/g, '-') + '-' + width + 'x' + height + '.png',
            );
            for (const f of await dialogFaults(page, opener, shot)) faults.push(where + f);
          }
          for (const view of VIEWS[title] ?? []) {
            const here = title + ' / ' + view + ' at ' + width + 'x' + height + ': ';
            await page.locator('main.main .tabs .tab', { hasText: view }).click();
            await page.locator('main.main .tab.active', { hasText: view }).waitFor();
            await settle(page);
            await page.screenshot({
              path: join(
                artifacts,
                'pages-' +
                  (title + ' ' + view).replace(/\W+/g, '-') +
                  '-' +
                  width +
                  'x' +
                  height +
                  '.png',
              ),
            });
            for (const f of await page.evaluate(inspect)) faults.push(here + f);
            for (const f of await tabRound(page)) faults.push(here + f);
          }
        }
      }
      assert.deepEqual(faults, [], faults.length + ' faults:\n' + faults.join('\n'));
      assert.deepEqual(app.problems, []);
    } finally {
      await app.close();
    }
  });

  test('the Dashboard names an engine that stops answering, until it answers again', async () => {
    const machine = newMachine();
    const served = await startServe(machine);
    const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
    try {
      const page = await context.newPage();
      await page.goto(served.url);
      const notice = page.locator('.dashboard .notice.crit');
      const badge = page.locator('.top-right .badge.crit', { hasText: 'El motor no responde' });
      await page.locator('.cores .core').first().waitFor();
      assert.equal(await notice.count(), 0);
      // The engine stops (as if hung): no sample comes any more.
      served.child.kill('SIGSTOP');
      await notice
        .getByText('El motor no responde: las cifras son las ultimas recibidas.')
        .waitFor();
      await badge.waitFor();
      await page.screenshot({
        path: join(artifacts, 'pages-Dashboard-engine-silent-1366x768.png'),
      });
      served.child.kill('SIGCONT');
      await notice.waitFor({ state: 'detached' });
      await badge.waitFor({ state: 'detached' });
    } finally {
      served.child.kill('SIGCONT');
      await context.close();
      assert.equal(await stop(served.child), 0);
      machine.remove();
    }
  });
});
