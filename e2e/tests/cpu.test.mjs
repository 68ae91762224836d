// The Hardware page's processor advice in headless Chromium, against `vantrel --serve` on the
// simulated machine's dual-CCD X3D desktop and its Intel hybrid laptop.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { artifacts, chromiumPath, newMachine, openInterface } from './support.mjs';

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});
after(async () => {
  await browser?.close();
});

// The machine's hardware profile and knobs ("machine.json"), read afresh on every command.
function setMachine(machine, doc) {
  mkdirSync(machine.sim, { recursive: true });
  writeFileSync(join(machine.sim, 'machine.json'), JSON.stringify(doc));
}

async function open(doc) {
  const machine = newMachine();
  setMachine(machine, doc);
  return openInterface(browser, machine, { strict: true });
}

// The advice card on the Hardware page: its title, its badge and each check's mark, name and
// detail, once the advice has come.
async function adviceCard(page) {
  await page.locator('.sidebar-foot').getByText('Vantrel v0.2.7').waitFor();
  await page.locator('.nav-btn').filter({ hasText: 'CPU \u00b7 GPU \u00b7 RAM' }).click();
  const card = page.locator('.card').filter({ hasText: 'Ajustes segun tu procesador \u00b7' });
  await card.waitFor();
  return card.evaluate((c) => ({
    title: c.querySelector('h3 > span').textContent,
    badge: c.querySelector('h3 > .badge').textContent,
    cpu: c.querySelector('.small > .muted').textContent,
    checks: [...c.querySelectorAll('.check')].map((k) => ({
      mark: k.querySelector('.badge').textContent,
      name: k.querySelector('b').textContent,
      detail: k.querySelector('.stack .muted').textContent,
      download: k.querySelector('button')?.textContent ?? null,
    })),
  }));
}

describe('processor advice in Chromium', () => {
  test(
    'a dual-CCD X3D desktop passes its four checks; without the chipset driver it offers the download',
    { skip: cpus().length < 9 && 'the host has too few processors for two CCDs' },
    async () => {
      const s = await open({ profile: 'x3d_dual' });
      try {
        const { page } = s;
        const good = await adviceCard(page);
        assert.equal(good.title, 'Ajustes segun tu procesador \u00b7 Ryzen X3D de doble CCD');
        assert.equal(good.badge, 'Correcto');
        assert.equal(good.cpu, 'AMD Ryzen 9 7950X3D 16-Core Processor');
        assert.deepEqual(
          good.checks.map((c) => [c.mark, c.name, c.detail, c.download]),
          [
            [
              'OK',
              'Driver de chipset AMD (3D V-Cache Performance Optimizer / PPM Provisioning)',
              'Instalado: AMD 3D V-Cache Performance Optimizer, AMD PPM Provisioning File Driver',
              null,
            ],
            ['OK', 'Servicio amd3dvcacheSvc', 'Estado: Running', null],
            ['OK', 'Plan de energia Equilibrado de Windows', 'Activo: Equilibrado', null],
            [
              'OK',
              'Xbox Game Bar instalada (detecta que Warzone es un juego)',
              'El driver de AMD usa la deteccion de juegos de Game Bar. No la desinstales; ' +
                'desactivar solo la grabacion (Game DVR) no afecta.',
              null,
            ],
          ],
        );
        await page.screenshot({ path: join(artifacts, 'chromium-cpu-x3d.png') });

        // The driver removed while the engine runs: the next visit shows it.
        setMachine(s.machine, { profile: 'x3d_dual', chipset_driver: false });
        await page.reload();
        const bad = await adviceCard(page);
        assert.equal(bad.badge, '2 problema(s)');
        assert.deepEqual(bad.checks[0], {
          mark: 'Revisar',
          name: 'Driver de chipset AMD (3D V-Cache Performance Optimizer / PPM Provisioning)',
          detail:
            'NO instalado: Windows no sabe que nucleos tienen la cache 3D y puede ejecutar ' +
            'Warzone en los nucleos lentos para juegos. Instala el AMD Chipset Driver de tu ' +
            'plataforma desde la web oficial de AMD y reinicia.',
          download: 'Abrir descarga oficial',
        });
        assert.deepEqual(bad.checks[1], {
          mark: 'Revisar',
          name: 'Servicio amd3dvcacheSvc',
          detail: 'No existe (se instala con el driver de chipset)',
          download: null,
        });
        assert.deepEqual(
          bad.checks.slice(2).map((c) => c.mark),
          ['OK', 'OK'],
        );
        await page.screenshot({ path: join(artifacts, 'chromium-cpu-x3d-no-driver.png') });
        assert.deepEqual(s.problems, []);
      } finally {
        await s.close();
      }
    },
  );

  test('an Intel hybrid laptop on battery is told to plug in', async () => {
    const s = await open({ profile: 'laptop', battery_status: 1 });
    try {
      const { page } = s;
      const card = await adviceCard(page);
      assert.equal(card.title, 'Ajustes segun tu procesador \u00b7 Intel hibrido (nucleos P + E)');
      assert.equal(card.badge, '1 problema(s)');
      assert.equal(card.cpu, '12th Gen Intel(R) Core(TM) i7-12700H');
      assert.deepEqual(
        card.checks.map((c) => [c.mark, c.name]),
        [
          ['OK', 'Windows 11 (Thread Director)'],
          ['OK', 'Modo Juego activado'],
          ['Revisar', 'Portatil conectado al cargador'],
        ],
      );
      assert.equal(
        card.checks[2].detail,
        'Con bateria la GPU y la CPU bajan su rendimiento por diseno del fabricante. ' +
          'Juega conectado. Vantrel nunca toca los valores de bateria.',
      );
      await page.screenshot({ path: join(artifacts, 'chromium-cpu-laptop.png') });
      assert.deepEqual(s.problems, []);
    } finally {
      await s.close();
    }
  });
});
