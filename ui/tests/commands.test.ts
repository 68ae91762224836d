// The page's command wrappers against the engine's own command table: the same commands,
// the same argument keys in the same order, each argument of the type the engine decodes.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { COMMANDS_CPP, parseCommandTable } from '../scripts/check-commands.mjs';
import { api } from '../src/lib/api';
import { installBridge } from './fakeBridge';

type Spec = { name: string; args: { key: string; type: string }[] };

// A value of each argument type as the page sends it.
const sampleOf: Record<string, (i: number) => unknown> = {
  Text: (i) => 'texto-' + i,
  OptText: (i) => 'opcional-' + i,
  TextList: (i) => ['a-' + i, 'b-' + i],
  TextPairs: (i) => [['uid-' + i, 'valor-' + i]],
  U32: (i) => 10 + i,
  I64: (i) => 1000 + i,
  Bool: () => true,
};

function engineTable(): Spec[] {
  return parseCommandTable(readFileSync(COMMANDS_CPP, 'utf8')) as Spec[];
}

// Which command each wrapper calls, found by calling it.
async function wrapperCommands() {
  const bridge = installBridge();
  const found = new Map<string, string>();
  for (const [wrapper, fn] of Object.entries(api)) {
    const before = bridge.calls.length;
    await (fn as (...a: unknown[]) => Promise<unknown>)().catch(() => {});
    expect(bridge.calls.length, wrapper + ' calls the engine once').toBe(before + 1);
    found.set(wrapper, bridge.calls[before].name);
  }
  return found;
}

describe('the api table against the engine command table', () => {
  it('reads 62 distinct commands from the engine', () => {
    const table = engineTable();
    expect(table).toHaveLength(62);
    expect(new Set(table.map((c) => c.name)).size).toBe(62);
  });

  it('has one wrapper for each engine command and no other', async () => {
    const found = await wrapperCommands();
    const names = [...found.values()];
    expect(new Set(names).size, 'no two wrappers call the same command').toBe(names.length);
    const engine = engineTable().map((c) => c.name);
    expect(
      engine.filter((n) => !names.includes(n)),
      'engine commands without a wrapper',
    ).toEqual([]);
    expect(
      names.filter((n) => !engine.includes(n)),
      'wrappers of no engine command',
    ).toEqual([]);
  });

  it('sends every argument under its key, in order, with the right type', async () => {
    const found = await wrapperCommands();
    const byName = new Map(engineTable().map((c) => [c.name, c]));
    for (const [wrapper, command] of found) {
      const spec = byName.get(command)!;
      const values = spec.args.map((a, i) => {
        const make = sampleOf[a.type];
        expect(make, 'argument type ' + a.type + ' of ' + command).toBeDefined();
        return make(i);
      });
      const bridge = installBridge();
      await (api[wrapper as keyof typeof api] as (...a: unknown[]) => Promise<unknown>)(
        ...values,
      ).catch(() => {});
      const sent = bridge.calls[0].args;
      expect(Object.keys(sent), wrapper + ' keys').toEqual(spec.args.map((a) => a.key));
      spec.args.forEach((a, i) =>
        expect(sent[a.key], wrapper + ' ' + a.key).toStrictEqual(values[i]),
      );
    }
  });
});

describe('parseCommandTable', () => {
  it('reads entries split over lines, with or without the type prefix', () => {
    const text = `
      const std::vector<CommandSpec> kTable = {
          {"is_admin", {}},
          {"energy_create_custom",
           {{"name", ArgType::Text}, {"min", U32},
            {"max", U32}, {"boost", U32}}},
      };`;
    expect(parseCommandTable(text)).toEqual([
      { name: 'is_admin', args: [] },
      {
        name: 'energy_create_custom',
        args: [
          { key: 'name', type: 'Text' },
          { key: 'min', type: 'U32' },
          { key: 'max', type: 'U32' },
          { key: 'boost', type: 'U32' },
        ],
      },
    ]);
  });

  it('refuses a table with an entry it cannot read', () => {
    const text = `const std::vector<CommandSpec> kTable = {
          {"is_admin", {}},
          {"odd", make_args()},
      };`;
    expect(() => parseCommandTable(text)).toThrow(/make_args/);
  });
});
