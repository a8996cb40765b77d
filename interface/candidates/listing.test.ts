// @vitest-environment node
import { describe, expect, it } from "vitest";
import { applyDelta } from "../core/snapshot";
import { makeCandidate, makeJobNeed, makeSnapshot } from "../core/testing/snapshot";
import { emailAccepted } from "./email";
import { defaultRequirement } from "./NewCandidateDialog";
import { personPatchOf, personFieldsOf, possibleDuplicates } from "./forms";
import {
  listApplications,
  NO_FILTERS,
  searchLine,
  selectDecisionSummary,
  selectSearchLines,
  shownApplication,
  type ListFilters,
} from "./listing";

const jose = makeCandidate({
  id: "a1",
  personId: "p1",
  fullName: "José Quispe",
  documentId: "41234567",
  email: "jose.q@correo.pe",
  specifications: ["Licencia A-IIb", "Trabajo en altura"],
  positionId: "pos1",
  sourceBoardId: "b1",
  decision: "Aprobado",
  aiStatus: "Clasificado",
  aiVerdict: "Pre-aprobado",
});
const rosa = makeCandidate({
  id: "a2",
  personId: "p2",
  fullName: "Rosa Huamán",
  career: "Ingeniería de Minas",
  originLocation: "Huancayo",
  positionId: "pos2",
  sourceBoardId: "b2",
  decision: "Pendiente de revisión",
  aiStatus: "Sin IA",
  aiVerdict: null,
});
const luis = makeCandidate({
  id: "a3",
  personId: "p3",
  fullName: "Luis Apaza",
  university: "UNCP",
  targetRoleTitle: "Supervisor de seguridad",
  positionId: "pos1",
  sourceBoardId: "b2",
  decision: "Rechazado",
  aiStatus: "Clasificado",
  aiVerdict: "Pre-denegado",
});
const snapshot = makeSnapshot({ candidates: [jose, rosa, luis] });

const ids = (search: string, filters: Partial<ListFilters> = {}) =>
  listApplications(snapshot, { ...NO_FILTERS, ...filters }, search).map(
    (c) => c.id,
  );

describe("the list's search and filters", () => {
  it.each<[string, string, Partial<ListFilters>, string[]]>([
    ["nothing chosen lists all in snapshot order", "", {}, ["a1", "a2", "a3"]],
    ["only spaces lists all", "   ", {}, ["a1", "a2", "a3"]],
    ["capitals do not matter", "LICENCIA", {}, ["a1"]],
    ["an entry of the specifications", "a-iib trabajo", {}, ["a1"]],
    ["the e-mail", "jose.q@", {}, ["a1"]],
    ["the accented name", "josé q", {}, ["a1"]],
    ["the document id", "4123", {}, ["a1"]],
    ["the place of origin", "huancayo", {}, ["a2"]],
    ["the university", "uncp", {}, ["a3"]],
    ["the position applied to", "supervisor de seg", {}, ["a3"]],
    ["surrounding spaces are trimmed", "  rosa ", {}, ["a2"]],
    ["no word boundaries", "uamá", {}, ["a2"]],
    ["position", "", { positionId: "pos1" }, ["a1", "a3"]],
    ["source", "", { sourceId: "b2" }, ["a2", "a3"]],
    ["decision", "", { decision: "Rechazado" }, ["a3"]],
    ["AI status", "", { aiStatus: "Clasificado" }, ["a1", "a3"]],
    ["verdict", "", { verdict: "Pre-denegado" }, ["a3"]],
    ["without a verdict", "", { verdict: "none" }, ["a2"]],
    ["filters and search together", "a", { positionId: "pos1", decision: "Aprobado" }, ["a1"]],
  ])("%s", (_, search, filters, expected) => {
    expect(ids(search, filters)).toEqual(expected);
  });

  it("does not fold accents: 'jose' misses 'José' when only the accented form is there", () => {
    const only = makeSnapshot({ candidates: [makeCandidate({ fullName: "José Ruiz" })] });
    expect(listApplications(only, NO_FILTERS, "jose")).toEqual([]);
    expect(listApplications(only, NO_FILTERS, "JOSÉ")).toHaveLength(1);
  });

  it("gives the same list however the search was typed, letter by letter or back", () => {
    const typed = makeSnapshot({ candidates: [jose, rosa, luis] });
    const fresh = (text: string) =>
      listApplications(makeSnapshot({ candidates: [jose, rosa, luis] }), NO_FILTERS, text);
    for (const text of ["a", "ap", "apa", "apaz", "ap", "", "q", "qu", "h", "hu", "hua"]) {
      expect(listApplications(typed, NO_FILTERS, text)).toEqual(fresh(text));
    }
  });

  it("counts the summaries over every application, whatever is listed", () => {
    expect(selectDecisionSummary(snapshot).map((item) => item.value)).toEqual([0, 1, 1, 1]);
  });
});

describe("the list after a delta", () => {
  const named = (id: string, fullName: string) =>
    makeCandidate({ id, fullName, targetRoleTitle: "Perforista" });
  const before = {
    ...makeSnapshot({
      candidates: ["1", "2", "3"].map((id) => named(id, `Persona ${id}`)),
    }),
    stateVersion: 1,
  };

  it.each([
    { case: "a replacement", upserts: [named("2", "Rosa Apaza")], removals: [] },
    { case: "an addition at the end", upserts: [named("4", "Rosa Apaza")], removals: [] },
    { case: "an addition before the end", upserts: [named("0", "Rosa Apaza")], removals: [] },
    { case: "a removal", upserts: [], removals: ["1"] },
  ])("$case: the search finds what the snapshot now holds", ({ upserts, removals }) => {
    listApplications(before, NO_FILTERS, "persona");
    const after = applyDelta(before, {
      stateVersion: 2,
      since: 1,
      upserts: { candidates: upserts },
      removals: { candidates: removals },
    });

    expect(selectSearchLines(after)).toEqual(after.candidates.map(searchLine));
    const found = (search: string) =>
      listApplications(after, NO_FILTERS, search).map((c) => c.id);
    expect(found("rosa apaza")).toEqual(upserts.map((c) => c.id));
    expect(found("persona")).toEqual(
      after.candidates.filter((c) => c.fullName.startsWith("Persona")).map((c) => c.id),
    );
  });
});

describe("the selection rule", () => {
  it.each([
    ["the selected one while listed", {}, "", rosa, "a2"],
    ["the first listed when the selected is filtered out", { positionId: "pos1" }, "", rosa, "a1"],
    ["the first listed when the search leaves the selected out", {}, "apaza", rosa, "a3"],
    ["the first listed when nothing is selected", { decision: "Pendiente de revisión" }, "", null, "a2"],
    ["nothing with an empty list", { decision: "Contratado" }, "", jose, null],
  ] as const)("shows %s", (_, filters, search, selected, expected) => {
    const f = { ...NO_FILTERS, ...filters };
    const listed = listApplications(snapshot, f, search);
    expect(shownApplication(listed, selected, f, search)?.id ?? null).toBe(expected);
  });
});

describe("the e-mail rule, the server's", () => {
  it.each([
    ["", true],
    ["  ", true],
    ["ana@minera.pe", true],
    [" ana@minera.pe ", true],
    ["a@b", false],
    ["a@b.", false],
    ["a@.pe", false],
    ["@minera.pe", false],
    ["ana@@minera.pe", false],
    ["ana maria@minera.pe", false],
  ])("%j accepted: %s", (typed, accepted) => {
    expect(emailAccepted(typed)).toBe(accepted);
  });
});

describe("the person form", () => {
  const typed = {
    ...personFieldsOf(jose),
    firstNames: "  ",
    lastNames: "",
    age: "",
    yearsWorked: "abc",
    languages: "Licencia A-IIb; Trabajo en altura,, Inglés",
    workHistorySummary: "  tal cual \n",
  };

  it("sends lists split, numbers or null, no full name from empty parts, the history as typed", () => {
    const patch = personPatchOf(typed);
    expect(patch).not.toHaveProperty("fullName");
    expect(patch.age).toBeNull();
    expect(patch.yearsWorked).toBeNull();
    expect(patch.languages).toEqual(["Licencia A-IIb", "Trabajo en altura", "Inglés"]);
    expect(patch.workHistorySummary).toBe("  tal cual \n");
  });

  it.each([
    [{ firstNames: null, lastNames: null }, "José Quispe", "", "José Quispe"],
    [{ firstNames: "", lastNames: " " }, "José Quispe", " ", "José Quispe"],
    [{ firstNames: "José", lastNames: "Quispe Ruiz" }, "José", "Quispe Ruiz", "José Quispe Ruiz"],
  ])("shows and saves the name of a person with parts %j", (parts, first, last, saved) => {
    const fields = personFieldsOf({ ...jose, ...parts });
    expect([fields.firstNames, fields.lastNames]).toEqual([first, last]);
    expect(personPatchOf(fields).fullName).toBe(saved);
  });

  it("joins the name parts into the full name", () => {
    const patch = personPatchOf({ ...typed, firstNames: " Ana ", lastNames: " Ruiz " });
    expect(patch.fullName).toBe("Ana Ruiz");
  });

  it("looks each possible duplicate up as an application first, then as a person", () => {
    // "a2" is luis's person id and rosa's application id: the application wins.
    const asked = makeCandidate({ possibleSamePersonIds: ["a2", "p3", "nadie"] });
    const people = [jose, rosa, { ...luis, personId: "a2" }, makeCandidate({ id: "a4", personId: "p3" })];
    const byId = new Map(people.map((c) => [c.id, c]));
    expect(possibleDuplicates(asked, byId, people).map((c) => c.id)).toEqual(["a2", "a4"]);
  });
});

describe("the new candidate's requirement", () => {
  const need = (id: string, positionId: string, status: "Abierto" | "Cubierto") =>
    makeJobNeed({ id, positionId, status });
  const needs = makeSnapshot({
    jobNeeds: [
      need("r1", "pos1", "Abierto"),
      need("r2", "pos2", "Abierto"),
      need("r3", "pos2", "Abierto"),
      need("r4", "pos3", "Cubierto"),
      need("r5", "pos4", "Abierto"),
      need("r6", "pos4", "Cubierto"),
    ],
  });
  it.each([
    ["pos1", "r1"],
    ["pos2", ""],
    ["pos3", ""],
    ["pos4", "r5"],
    ["pos9", ""],
  ])("for %s is %j", (positionId, expected) => {
    expect(defaultRequirement(needs, positionId)).toBe(expected);
  });
});
