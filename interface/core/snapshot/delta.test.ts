// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Candidate, Snapshot, StateDelta } from "../contract";
import {
  makeCandidate,
  makeJobBoard,
  makeSnapshot,
} from "../testing/snapshot";
import { applyDelta, compareIds, deltaFits, listChangeOf } from "./delta";

const person = (id: string, fullName = `Persona ${id}`) =>
  makeCandidate({ id, fullName });

function held(): Snapshot {
  return {
    ...makeSnapshot({
      candidates: ["2", "9", "10", "11"].map((id) => person(id)),
      jobBoards: [makeJobBoard({ id: "1" })],
    }),
    stateVersion: 10,
  };
}

const ids = (list: readonly { id: string }[]) => list.map((r) => r.id);

describe("applying a delta", () => {
  it.each([
    {
      case: "an upsert of a known id replaces it where it stands",
      delta: { upserts: { candidates: [person("9", "Nueva")] } },
      candidates: ["2", "9", "10", "11"],
      names: { "9": "Nueva" },
    },
    {
      case: "new records go in numeric id order",
      delta: { upserts: { candidates: [person("100"), person("3"), person("1")] } },
      candidates: ["1", "2", "3", "9", "10", "11", "100"],
      names: {},
    },
    {
      case: "a removal takes the id out",
      delta: { removals: { candidates: ["10", "2"] } },
      candidates: ["9", "11"],
      names: {},
    },
    {
      case: "upserts and removals of one list together",
      delta: {
        upserts: { candidates: [person("12"), person("11", "Otra")] },
        removals: { candidates: ["9", "404"] },
      },
      candidates: ["2", "10", "11", "12"],
      names: { "11": "Otra" },
    },
    {
      case: "values alone leave the lists as they were",
      delta: { values: { companyName: "Minera Sur" } },
      candidates: ["2", "9", "10", "11"],
      names: {},
    },
  ])("$case", ({ delta, candidates, names }) => {
    const before = held();
    const after = applyDelta(before, {
      stateVersion: 11,
      since: 10,
      ...delta,
    } as StateDelta);

    expect(after.stateVersion).toBe(11);
    expect(ids(after.candidates)).toEqual(candidates);
    for (const c of after.candidates) {
      const named = (names as Record<string, string>)[c.id];
      const was = before.candidates.find((b) => b.id === c.id);
      // Every record the delta did not name is the very object held.
      if (named) expect(c.fullName).toBe(named);
      else if (was) expect(c).toBe(was);
    }
    expect(after.jobBoards).toBe(before.jobBoards);
    expect(after.kpis).toBe(before.kpis);
    expect(before.stateVersion).toBe(10);
    expect(ids(before.candidates)).toEqual(["2", "9", "10", "11"]);
  });

  it("replaces each member of values whole", () => {
    const before = held();
    const settings = { ...before.settings, aiModel: "modelo-2" };

    const after = applyDelta(before, {
      stateVersion: 12,
      since: 10,
      values: { settings, companyName: "Minera Sur" },
    });

    expect(after.settings).toBe(settings);
    expect(after.companyName).toBe("Minera Sur");
    expect(after.candidates).toBe(before.candidates);
    expect(after.currentUser).toBe(before.currentUser);
  });

  it("tells what it did to a list, for what is derived from it", () => {
    const before = held();
    const nueva = person("9", "Nueva");

    const after = applyDelta(before, {
      stateVersion: 11,
      since: 10,
      upserts: { candidates: [nueva, person("12")] },
      removals: { candidates: ["2"] },
    });

    const change = listChangeOf<Candidate>(after.candidates)!;
    expect(change.previous).toBe(before.candidates);
    expect(ids(change.gone)).toEqual(["2", "9"]);
    expect(change.gone[1]).toBe(before.candidates[1]);
    expect(change.added).toEqual([nueva, person("12")]);
    expect(listChangeOf(before.candidates)).toBeUndefined();
  });

  it.each([
    {
      upserts: [person("9", "Nueva"), person("12")],
      inPlace: { replaced: [1], appended: 1 },
    },
    { upserts: [person("3")], inPlace: undefined },
  ])(
    "says where it replaced when it only replaced and appended: $inPlace",
    ({ upserts, inPlace }) => {
      const before = held();
      const after = applyDelta(before, {
        stateVersion: 11,
        since: 10,
        upserts: { candidates: upserts },
      });

      expect(listChangeOf(after.candidates)?.inPlace).toEqual(inPlace);
      expect(ids(after.candidates)).toEqual(
        ids([...before.candidates, ...upserts])
          .filter((id, i, all) => all.indexOf(id) === i)
          .sort(compareIds),
      );
    },
  );

  it("finds the records of a list out of id order all the same", () => {
    const before = {
      ...held(),
      candidates: ["10", "2", "11", "9"].map((id) => person(id)),
    };

    const after = applyDelta(before, {
      stateVersion: 11,
      since: 10,
      upserts: { candidates: [person("2", "Nueva"), person("9", "Otra")] },
    });

    expect(after.candidates.map((c) => [c.id, c.fullName])).toEqual([
      ["10", "Persona 10"],
      ["2", "Nueva"],
      ["11", "Persona 11"],
      ["9", "Otra"],
    ]);
  });

  it.each([
    { held: null, since: 3, version: 5, fits: "gap" },
    { held: 2, since: 3, version: 5, fits: "gap" },
    { held: 3, since: 3, version: 5, fits: "applies" },
    { held: 4, since: 3, version: 5, fits: "applies" },
    { held: 5, since: 3, version: 5, fits: "stale" },
    { held: 9, since: 3, version: 5, fits: "stale" },
  ])(
    "held $held, delta $since → $version: $fits",
    ({ held: version, since, version: to, fits }) => {
      const snapshot =
        version === null ? null : { ...makeSnapshot(), stateVersion: version };
      expect(deltaFits(snapshot, { stateVersion: to, since })).toBe(fits);
    },
  );

  it.each([
    ["9", "10", -1],
    ["10", "9", 1],
    ["123456789012345678901", "123456789012345678902", -1],
    ["42", "42", 0],
  ])("%s against %s: %i", (a, b, sign) => {
    expect(Math.sign(compareIds(a, b))).toBe(sign);
  });
});
