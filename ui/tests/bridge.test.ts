import { describe, expect, it } from 'vitest';
import { api } from '../src/lib/api';
import { OUTSIDE_SHELL_TEXT, errorText, inShell, invokeCommand } from '../src/lib/bridge';
import { installBridge } from './fakeBridge';

describe('errorText', () => {
  class Cyclic {
    self: unknown = this;
  }
  it.each([
    [
      'an engine text',
      'Ya esta aplicado. Restauralo primero si quieres volver a aplicarlo.',
      'Ya esta aplicado. Restauralo primero si quieres volver a aplicarlo.',
    ],
    ['an error object', new Error('fallo del puente'), 'fallo del puente'],
    ['an object', { a: 1 }, '{"a":1}'],
    ['a number', 42, '42'],
    ['null', null, 'null'],
    ['undefined', undefined, 'undefined'],
    ['a cyclic object', new Cyclic(), '[object Object]'],
  ])('of %s', (_what, value, text) => {
    expect(errorText(value)).toBe(text);
  });
});

describe('outside the shell', () => {
  it('rejects every command at once with the fixed text naming the run command', async () => {
    expect(inShell()).toBe(false);
    await expect(api.tweaks()).rejects.toBe(OUTSIDE_SHELL_TEXT);
    expect(OUTSIDE_SHELL_TEXT).toContain('./scripts/run.sh');
  });

  it('notices a bridge that arrives later', () => {
    expect(inShell()).toBe(false);
    installBridge();
    expect(inShell()).toBe(true);
  });
});

describe('invokeCommand inside the shell', () => {
  it('sends an empty object when there are no arguments and passes the answer on', async () => {
    const bridge = installBridge();
    bridge.answer('app_version', '0.2.7');
    await expect(invokeCommand('app_version')).resolves.toBe('0.2.7');
    expect(bridge.calls).toEqual([{ name: 'app_version', args: {} }]);
  });

  it("passes the engine's refusal on unchanged", async () => {
    const bridge = installBridge();
    bridge.answer('apply_tweak', () => {
      throw 'Ya esta aplicado. Restauralo primero si quieres volver a aplicarlo.';
    });
    await expect(api.applyTweak('reg:x')).rejects.toBe(
      'Ya esta aplicado. Restauralo primero si quieres volver a aplicarlo.',
    );
  });

  it('turns a bridge that throws into a rejection', async () => {
    window.__VANTREL__ = {
      invoke: () => {
        throw new Error('roto');
      },
      listen: () => Promise.resolve(() => {}),
    };
    const p = invokeCommand('is_admin');
    await expect(p).rejects.toThrow('roto');
  });
});

describe('api wrappers', () => {
  it.each([
    ['fpsStart without a target', () => api.fpsStart(), 'fps_start', { target: null }],
    ['fpsStart with a target', () => api.fpsStart('cod.exe'), 'fps_start', { target: 'cod.exe' }],
    [
      'setPriority',
      () => api.setPriority('game.exe', 'belownormal'),
      'set_priority',
      { name: 'game.exe', class: 'belownormal' },
    ],
    [
      'createPlan',
      () => api.createPlan('Mio', 5, 100, 2),
      'energy_create_custom',
      { name: 'Mio', min: 5, max: 100, boost: 2 },
    ],
    [
      'gameApply',
      () => api.gameApply([['a@0', '1']]),
      'game_config_apply',
      { changes: [['a@0', '1']] },
    ],
    [
      'wzAuto',
      () => api.wzAuto(false, 'balanced'),
      'warzone_auto',
      { enabled: false, profile: 'balanced' },
    ],
    ['tweaks', () => api.tweaks(), 'tweak_catalog', {}],
  ])('%s sends exactly its keys', async (_what, run, name, args) => {
    const bridge = installBridge();
    bridge.answer(name, null);
    await run();
    expect(bridge.calls).toHaveLength(1);
    expect(bridge.calls[0].name).toBe(name);
    expect(bridge.calls[0].args).toStrictEqual(args);
  });
});
