import type {
  Candidate,
  CatalogTest,
  Id,
  JobBoard,
  JobNeed,
  Position,
  Snapshot,
} from "../contract";
import { listChangeOf, type ListChange } from "./delta";

/**
 * Memoises `select` per snapshot. A snapshot is replaced, never changed, so
 * its identity says everything about what was computed from it.
 */
export function bySnapshot<T>(
  select: (snapshot: Snapshot) => T,
): (snapshot: Snapshot) => T {
  const computed = new WeakMap<Snapshot, T>();
  return (snapshot) => {
    if (!computed.has(snapshot)) computed.set(snapshot, select(snapshot));
    return computed.get(snapshot) as T;
  };
}

/**
 * Memoises `derive` per record: a delta keeps the records it did not name,
 * so what was derived from them is not derived again.
 */
export function byRecord<R extends object, T>(
  derive: (record: R) => T,
): (record: R) => T {
  const computed = new WeakMap<R, T>();
  return (record) => {
    if (!computed.has(record)) computed.set(record, derive(record));
    return computed.get(record) as T;
  };
}

/**
 * Memoises a value derived from one of the snapshot's lists. A list that a
 * delta made of one already derived from is followed through `update`, with
 * the records the delta took out and put in, instead of going through the
 * whole list again; `update` must leave `previous` as it was.
 */
export function byList<T, V>(
  build: (list: readonly T[]) => V,
  update?: (previous: V, change: ListChange<T>, list: readonly T[]) => V,
): (list: readonly T[]) => V {
  const computed = new WeakMap<readonly T[], V>();
  return (list) => {
    if (computed.has(list)) return computed.get(list) as V;
    const change = update ? listChangeOf<T>(list) : undefined;
    const value =
      change && computed.has(change.previous)
        ? update!(computed.get(change.previous) as V, change, list)
        : build(list);
    computed.set(list, value);
    return value;
  };
}

function count<T>(
  counts: Map<string, number>,
  records: readonly T[],
  keyOf: (record: T) => string | null | undefined,
  step: number,
) {
  for (const record of records) {
    const key = keyOf(record) ?? "";
    counts.set(key, (counts.get(key) ?? 0) + step);
  }
  return counts;
}

/** How many records of a list give each key ("" for none). */
export function tally<T>(
  keyOf: (record: T) => string | null | undefined,
): (list: readonly T[]) => ReadonlyMap<string, number> {
  return byList(
    (list) => count(new Map(), list, keyOf, 1),
    (previous, change) => {
      const counts = count(new Map(previous), change.gone, keyOf, -1);
      return count(counts, change.added, keyOf, 1);
    },
  );
}

/** Records by id, for lookups. */
export interface RecordIndex<T> {
  get(id: Id): T | undefined;
}

// The ids a run of deltas changed lie over the index of the list they
// started from, until there are enough of them to build it afresh.
const MOST_LAYERED = 2048;

class LayeredIndex<T extends { id: Id }> implements RecordIndex<T> {
  constructor(
    readonly base: ReadonlyMap<Id, T>,
    readonly over: ReadonlyMap<Id, T | null> = new Map(),
  ) {}

  get(id: Id): T | undefined {
    const layered = this.over.get(id);
    return layered === undefined ? this.base.get(id) : (layered ?? undefined);
  }
}

function byId<T extends { id: Id }>(list: readonly T[]): Map<Id, T> {
  return new Map(list.map((item) => [item.id, item]));
}

function indexOf<T extends { id: Id }>() {
  const build = (list: readonly T[]) => new LayeredIndex(byId(list));
  return byList<T, LayeredIndex<T>>(build, (previous, change, list) => {
    const changed = change.gone.length + change.added.length;
    if (previous.over.size + changed > MOST_LAYERED) return build(list);
    const over = new Map(previous.over);
    for (const record of change.gone) over.set(record.id, null);
    for (const record of change.added) over.set(record.id, record);
    return new LayeredIndex(previous.base, over);
  });
}

/** Whether the signed-in account may use the administrator's actions. */
export const selectIsAdmin = (snapshot: Snapshot): boolean =>
  snapshot.currentUser.isAdmin === true;

const decisions = tally((c: Candidate) => c.decision);

/** How many applications have each decision, counted record by record. */
export const selectDecisionCounts = (
  snapshot: Snapshot,
): ReadonlyMap<string, number> => decisions(snapshot.candidates);

export const selectPendingReviewCount = (snapshot: Snapshot): number =>
  selectDecisionCounts(snapshot).get("Pendiente de revisión") ?? 0;

const candidatesIndex = indexOf<Candidate>();

export const selectCandidatesById = (
  snapshot: Snapshot,
): RecordIndex<Candidate> => candidatesIndex(snapshot.candidates);

const positionsById = byList((list: readonly Position[]) => byId(list));
const jobNeedsById = byList((list: readonly JobNeed[]) => byId(list));
const jobBoardsById = byList((list: readonly JobBoard[]) => byId(list));
const testsById = byList((list: readonly CatalogTest[]) => byId(list));

export const selectPositionsById = (
  snapshot: Snapshot,
): ReadonlyMap<Id, Position> => positionsById(snapshot.positions);

export const selectJobNeedsById = (
  snapshot: Snapshot,
): ReadonlyMap<Id, JobNeed> => jobNeedsById(snapshot.jobNeeds);

export const selectJobBoardsById = (
  snapshot: Snapshot,
): ReadonlyMap<Id, JobBoard> => jobBoardsById(snapshot.jobBoards);

export const selectTestsById = (
  snapshot: Snapshot,
): ReadonlyMap<Id, CatalogTest> => testsById(snapshot.testCatalog);
