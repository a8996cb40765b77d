import type { Id, Snapshot, StateDelta } from "../contract";

/**
 * The order of every list in the snapshot: ascending numeric id. Ids are
 * decimal texts, so the shorter is the smaller and equal lengths compare as
 * text, whatever their size.
 */
export function compareIds(a: Id, b: Id): number {
  if (a.length !== b.length) return a.length - b.length;
  return a < b ? -1 : a > b ? 1 : 0;
}

interface Keyed {
  id: Id;
}

/** What a delta did to one list: the records it took out and put in. */
export interface ListChange<T> {
  previous: readonly T[];
  // Replaced and removed records, as they were.
  gone: readonly T[];
  // New and replacing records.
  added: readonly T[];
  /**
   * When the delta only replaced records where they stood and added new
   * ones at the end: the places it replaced, so a list kept in step with
   * this one can follow without going through it.
   */
  inPlace?: { replaced: readonly number[]; appended: number };
}

// Lists a delta made, with the change from the list they were made of, so
// derived values can follow the change instead of the whole list.
const changes = new WeakMap<readonly unknown[], ListChange<unknown>>();

export function listChangeOf<T>(list: readonly T[]): ListChange<T> | undefined {
  return changes.get(list) as ListChange<T> | undefined;
}

// New records go in id order; a run of them is merged in one pass.
function insertInOrder<T extends Keyed>(list: T[], fresh: T[]): T[] {
  if (fresh.length === 0) return list;
  fresh.sort((a, b) => compareIds(a.id, b.id));
  // New records most often carry the newest ids.
  const last = list[list.length - 1];
  if (!last || compareIds(last.id, fresh[0].id) < 0) {
    for (const record of fresh) list.push(record);
    return list;
  }
  const merged: T[] = [];
  let next = 0;
  for (const record of list) {
    while (next < fresh.length && compareIds(fresh[next].id, record.id) < 0)
      merged.push(fresh[next++]);
    merged.push(record);
  }
  while (next < fresh.length) merged.push(fresh[next++]);
  return merged;
}

/**
 * Where the record of `id` stands, or -1. Lists come in id order, so a
 * binary search finds it; a list out of order is searched through.
 */
function locate<T extends Keyed>(list: readonly T[], id: Id): number {
  let low = 0;
  let high = list.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const order = compareIds(list[middle].id, id);
    if (order === 0) return middle;
    if (order < 0) low = middle + 1;
    else high = middle - 1;
  }
  const last = list[list.length - 1];
  // Past the last id: new, and going at the end.
  if (!last || compareIds(last.id, id) < 0) return -1;
  return list.findIndex((record) => record.id === id);
}

// Beyond this many records, one pass through the list beats searching it.
const FEW = 64;

function mergeFew<T extends Keyed>(
  list: readonly T[],
  upserts: readonly T[],
): T[] | null {
  const merged = list.slice();
  const gone: T[] = [];
  const replaced: number[] = [];
  const fresh: T[] = [];
  for (const record of upserts) {
    const at = locate(merged, record.id);
    if (at < 0) {
      fresh.push(record);
      continue;
    }
    gone.push(merged[at]);
    merged[at] = record;
    replaced.push(at);
  }
  const last = merged[merged.length - 1];
  fresh.sort((a, b) => compareIds(a.id, b.id));
  if (fresh.length > 0 && last && compareIds(last.id, fresh[0].id) >= 0) {
    return null;
  }
  for (const record of fresh) merged.push(record);
  changes.set(merged, {
    previous: list,
    gone,
    added: upserts,
    inPlace: { replaced, appended: fresh.length },
  });
  return merged;
}

/**
 * `list` with `upserts` put in (a record replaces the one of its id where
 * it stands, a new one goes in id order) and the records of `removed` taken
 * out. Records not named stay the same objects.
 */
export function mergeList<T extends Keyed>(
  list: readonly T[],
  upserts: readonly T[],
  removed: readonly Id[],
): T[] {
  if (removed.length === 0 && upserts.length <= FEW) {
    const merged = mergeFew(list, upserts);
    if (merged) return merged;
  }
  const replacing = new Map(upserts.map((record) => [record.id, record]));
  const dropping = new Set(removed);
  const gone: T[] = [];
  const kept: T[] = [];
  for (const record of list) {
    const replacement = replacing.get(record.id);
    if (replacement) {
      replacing.delete(record.id);
      gone.push(record);
      if (!dropping.has(record.id)) kept.push(replacement);
    } else if (dropping.has(record.id)) gone.push(record);
    else kept.push(record);
  }
  const fresh = [...replacing.values()].filter((r) => !dropping.has(r.id));
  const merged = insertInOrder(kept, fresh);
  const added = upserts.filter((record) => !dropping.has(record.id));
  changes.set(merged, { previous: list, gone, added });
  return merged;
}

type Lists = NonNullable<StateDelta["upserts"]>;

/**
 * The snapshot at the delta's version, from one held at a version from its
 * `since` up to (not including) its `stateVersion`: the delta sends every
 * record changed since `since` whole, so one that changed again in between
 * is replaced all the same. Unchanged lists and records stay the same
 * objects, so what was derived from them still holds.
 */
export function applyDelta(snapshot: Snapshot, delta: StateDelta): Snapshot {
  const next: Record<string, unknown> = {
    ...snapshot,
    ...delta.values,
    stateVersion: delta.stateVersion,
  };
  const upserts: Record<string, Keyed[] | undefined> = delta.upserts ?? {};
  const removals: Record<string, Id[] | undefined> = delta.removals ?? {};
  const named = new Set([...Object.keys(upserts), ...Object.keys(removals)]);
  for (const list of named as Set<keyof Lists>) {
    const put = upserts[list] ?? [];
    const out = removals[list] ?? [];
    if (put.length === 0 && out.length === 0) continue;
    const held = (snapshot[list] ?? []) as Keyed[];
    next[list] = mergeList(held, put, out);
  }
  return next as unknown as Snapshot;
}

/** How a delta stands to the snapshot held. */
export function deltaFits(
  held: Snapshot | null,
  delta: StateDelta,
): "applies" | "stale" | "gap" {
  const version = held?.stateVersion;
  if (typeof version !== "number" || version < delta.since) return "gap";
  return version >= delta.stateVersion ? "stale" : "applies";
}
