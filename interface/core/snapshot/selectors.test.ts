// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { Candidate, Decision, Snapshot, StateDelta } from "../contract";
import { makeCandidate, makeSnapshot } from "../testing/snapshot";
import { applyDelta } from "./delta";
import {
  byList,
  byRecord,
  selectCandidatesById,
  selectPendingReviewCount,
  tally,
} from "./selectors";

const application = (id: string, decision: Decision = "Aprobado") =>
  makeCandidate({ id, fullName: `Persona ${id}`, decision });

function held(size: number): Snapshot {
  const candidates = Array.from({ length: size }, (_, i) =>
    application(String(i + 1), i % 3 === 0 ? "Pendiente de revisión" : "Aprobado"),
  );
  return { ...makeSnapshot({ candidates }), stateVersion: 1 };
}

const delta = (upserts: Candidate[], removals: string[] = []): StateDelta => ({
  stateVersion: 2,
  since: 1,
  upserts: { candidates: upserts },
  removals: { candidates: removals },
});

describe("selectors after a delta", () => {
  it.each([
    {
      case: "one record replaced",
      change: delta([application("5", "Pendiente de revisión")]),
      touched: 2,
    },
    { case: "one record added", change: delta([application("1001")]), touched: 1 },
    { case: "one record removed", change: delta([], ["4"]), touched: 1 },
    {
      case: "a removal and two upserts",
      change: delta([application("1", "Rechazado"), application("1002")], ["7"]),
      touched: 4,
    },
  ])("$case: derive only what it touched", ({ change, touched }) => {
    const keyOf = vi.fn((c: Candidate) => c.decision);
    const decisions = tally(keyOf);
    const line = vi.fn((c: Candidate) => c.fullName.toLowerCase());
    const cached = byRecord(line);
    const linesOf = byList((list: readonly Candidate[]) => list.map(cached));
    const before = held(1000);
    decisions(before.candidates);
    linesOf(before.candidates);
    selectCandidatesById(before);
    selectPendingReviewCount(before);
    keyOf.mockClear();
    line.mockClear();

    const after = applyDelta(before, change);

    const fresh = tally((c: Candidate) => c.decision)([...after.candidates]);
    expect(decisions(after.candidates)).toEqual(fresh);
    expect(keyOf).toHaveBeenCalledTimes(touched);
    expect(linesOf(after.candidates)).toEqual(
      after.candidates.map((c) => c.fullName.toLowerCase()),
    );
    expect(line).toHaveBeenCalledTimes(change.upserts!.candidates!.length);
    expect(selectPendingReviewCount(after)).toBe(
      after.candidates.filter((c) => c.decision === "Pendiente de revisión")
        .length,
    );
    const index = selectCandidatesById(after);
    for (const c of after.candidates) expect(index.get(c.id)).toBe(c);
    for (const id of change.removals!.candidates!) {
      expect(index.get(id)).toBeUndefined();
    }
    expect(selectCandidatesById(before).get("4")?.id).toBe("4");
  });

  it("an index followed through many deltas still finds every record", () => {
    let snapshot = held(50);
    selectCandidatesById(snapshot);
    for (let step = 0; step < 3000; step++) {
      const id = String((step % 60) + 1);
      const next: StateDelta = {
        stateVersion: snapshot.stateVersion + 1,
        since: snapshot.stateVersion,
        ...(step % 7 === 0
          ? { removals: { candidates: [id] } }
          : { upserts: { candidates: [application(id, "Rechazado")] } }),
      };
      snapshot = applyDelta(snapshot, next);
      selectCandidatesById(snapshot);
    }

    const index = selectCandidatesById(snapshot);
    for (const c of snapshot.candidates) expect(index.get(c.id)).toBe(c);
    const present = new Set(snapshot.candidates.map((c) => c.id));
    for (let id = 1; id <= 60; id++) {
      if (!present.has(String(id))) {
        expect(index.get(String(id))).toBeUndefined();
      }
    }
  });
});
