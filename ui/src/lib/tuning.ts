// Rules the tuning pages share about catalogue ids, start-up entries and the change log.
import type { ChangeLogEntry, StartupItem } from './types';

// The first element of each id, in list order. A start-up name registered in two scopes gives
// two catalogue rows with one id; the first is the entry the engine changes for that id.
export function uniqueById<T extends { id: string }>(list: readonly T[]): T[] {
  const seen = new Set<string>();
  return list.filter((x) => {
    if (seen.has(x.id)) return false;
    seen.add(x.id);
    return true;
  });
}

// For each start-up name, the position of the entry that "startup:" + name changes: the first
// enabled entry of that name that is not protected, else the first entry of that name.
export function startupTargets(items: readonly StartupItem[]): Set<number> {
  const first = new Map<string, number>();
  const usable = new Map<string, number>();
  items.forEach((item, i) => {
    if (!first.has(item.name)) first.set(item.name, i);
    if (item.enabled && !item.protected && !usable.has(item.name)) usable.set(item.name, i);
  });
  const targets = new Set<number>();
  for (const [name, i] of first) targets.add(usable.get(name) ?? i);
  return targets;
}

// The tweak ids with a change still open (not restored) in the log.
export function openIds(log: readonly ChangeLogEntry[] | null | undefined): Set<string> {
  return new Set((log ?? []).filter((r) => !r.restored_at).map((r) => r.tweak_id));
}
