// Reads the engine's command table (src/core/commands.cpp): one entry per command, written
//   {"energy_create_custom", {{"name", ArgType::Text}, {"min", ArgType::U32}, ...}},
// The interface's tests compare it with the page's `api` wrappers (tests/commands.test.ts).
// Run directly, it lists what it read: node scripts/check-commands.mjs
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const COMMANDS_CPP = resolve(dirname(fileURLToPath(import.meta.url)), '../../src/core/commands.cpp');

const ENTRY = /\{\s*"([a-z0-9_]+)"\s*,\s*\{((?:\s*\{\s*"[a-z0-9_]+"\s*,\s*(?:ArgType::)?[A-Za-z0-9]+\s*\}\s*,?)*)\s*\}\s*\}/g;
const ARG = /\{\s*"([a-z0-9_]+)"\s*,\s*(?:ArgType::)?([A-Za-z0-9]+)\s*\}/g;

function stripComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/[^\n]*/g, '');
}

// The entries of the table `kTable`, in their order. Throws when the table is missing or holds
// anything that is not an entry of the expected form, so that no command goes unseen.
export function parseCommandTable(source) {
  const text = stripComments(source);
  const start = text.search(/kTable\s*=\s*\{/);
  if (start < 0) throw new Error('no command table (kTable) found');
  const open = text.indexOf('{', start);
  let depth = 0;
  let end = -1;
  for (let i = open; i < text.length; i++) {
    if (text[i] === '{') depth++;
    else if (text[i] === '}' && --depth === 0) {
      end = i;
      break;
    }
  }
  if (end < 0) throw new Error('the command table is not closed');
  const body = text.slice(open + 1, end);

  const commands = [];
  for (const m of body.matchAll(ENTRY)) {
    commands.push({ name: m[1], args: [...m[2].matchAll(ARG)].map((a) => ({ key: a[1], type: a[2] })) });
  }
  const rest = body.replace(ENTRY, '').replace(/[\s,]/g, '');
  if (rest !== '') throw new Error('unreadable text in the command table: ' + rest.slice(0, 80));
  return commands;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const table = parseCommandTable(readFileSync(COMMANDS_CPP, 'utf8'));
  for (const c of table) console.log(c.name + '(' + c.args.map((a) => a.key + ': ' + a.type).join(', ') + ')');
  console.log(table.length + ' commands');
}
