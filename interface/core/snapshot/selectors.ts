import type {
  Candidate,
  CatalogTest,
  Id,
  JobBoard,
  JobNeed,
  Position,
  Snapshot,
} from "../contract";

/**
 * Memoises `select` per snapshot. A snapshot is replaced whole and never
 * changed, so its identity says everything about what was computed from it.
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

function byId<T extends { id: Id }>(list: readonly T[]): ReadonlyMap<Id, T> {
  return new Map(list.map((item) => [item.id, item]));
}

/** Whether the signed-in account may use the administrator's actions. */
export const selectIsAdmin = (snapshot: Snapshot): boolean =>
  snapshot.currentUser.isAdmin === true;

export const selectPendingReviewCount = bySnapshot(
  (snapshot) =>
    snapshot.candidates.filter((c) => c.decision === "Pendiente de revisión")
      .length,
);

export const selectCandidatesById = bySnapshot(
  (snapshot): ReadonlyMap<Id, Candidate> => byId(snapshot.candidates),
);

export const selectPositionsById = bySnapshot(
  (snapshot): ReadonlyMap<Id, Position> => byId(snapshot.positions),
);

export const selectJobNeedsById = bySnapshot(
  (snapshot): ReadonlyMap<Id, JobNeed> => byId(snapshot.jobNeeds),
);

export const selectJobBoardsById = bySnapshot(
  (snapshot): ReadonlyMap<Id, JobBoard> => byId(snapshot.jobBoards),
);

export const selectTestsById = bySnapshot(
  (snapshot): ReadonlyMap<Id, CatalogTest> => byId(snapshot.testCatalog),
);
