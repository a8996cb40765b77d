// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { CatalogTest } from "../core/contract";
import {
  makeCandidate,
  makeJobBoard,
  makeSnapshot,
} from "../core/testing/snapshot";
import {
  catalogueHeading,
  createdTest,
  firstRequirementId,
  firstSourceId,
  importedMessage,
  itemsOf,
  keptTestId,
  preselectionPercent,
  proposalMessage,
  publishedSourcesText,
  rankedSources,
  rankLabel,
  selectedCandidate,
  sendLabel,
  solvedMessage,
  wholeNumberField,
} from "./rules";

function testOf(id: string, name = `Prueba ${id}`): CatalogTest {
  return {
    id,
    name,
    category: "Técnica Minera",
    targetArea: "Operaciones Mina",
    questions: [],
    sourceFileName: null,
    durationMinutes: 25,
    passingScore: 75,
    createdAt: "2026-01-01T00:00:00Z",
  };
}

describe("test selection", () => {
  const catalog = [testOf("t1"), testOf("t2")];
  it.each([
    { id: "t2", catalog, kept: "t2" },
    { id: "gone", catalog, kept: "t1" },
    { id: "", catalog, kept: "" },
    { id: "t1", catalog: [], kept: "" },
  ])("keeps $id as $kept", ({ id, catalog, kept }) => {
    expect(keptTestId(id, catalog)).toBe(kept);
  });

  it("falls back to the first candidate when the chosen one left", () => {
    const candidates = [
      makeCandidate({ id: "a" }),
      makeCandidate({ id: "b" }),
    ];
    expect(selectedCandidate(candidates, "b")?.id).toBe("b");
    expect(selectedCandidate(candidates, "zz")?.id).toBe("a");
    expect(selectedCandidate([], "a")).toBeNull();
  });
});

describe("texts of the Tests screen", () => {
  it.each([
    { busy: true, hasTest: true, label: "Enviando..." },
    { busy: false, hasTest: true, label: "Marcar como Enviada" },
    { busy: false, hasTest: false, label: "Sube primero un Excel" },
  ])("labels the send button $label", ({ busy, hasTest, label }) => {
    expect(sendLabel(busy, hasTest)).toBe(label);
  });

  it.each([
    { n: 0, text: "Base de Datos de Pruebas (0 pruebas registradas)" },
    { n: 1, text: "Base de Datos de Pruebas (1 prueba registrada)" },
    { n: 2, text: "Base de Datos de Pruebas (2 pruebas registradas)" },
  ])("heads a catalogue of $n", ({ n, text }) => {
    expect(catalogueHeading(n)).toBe(text);
  });

  it.each([
    {
      isNewTest: false,
      questions: ["a", "b"],
      text: 'Prueba actualizada: "Voladura" (2 ítems desde v.xlsx). Ya puedes descargarla para entregarla a la persona evaluada.',
    },
    {
      isNewTest: undefined,
      questions: undefined,
      text: 'Prueba registrada en la base de pruebas: "Voladura" (0 ítems desde v.xlsx). Ya puedes descargarla para entregarla a la persona evaluada.',
    },
  ])(
    "reports an import (isNewTest $isNewTest)",
    ({ isNewTest, questions, text }) => {
      const test = { ...testOf("t1", "Voladura"), questions } as CatalogTest;
      expect(importedMessage({ test, isNewTest }, "v.xlsx")).toBe(text);
    },
  );

  const scored = {
    fileName: "r.xlsx",
    testName: "Voladura",
    concreteVerdict: "Resultados Parciales",
    autoComputedScore: 63,
    answeredCount: 3,
    totalQuestions: 4,
  };
  it.each([
    { passed: null, passingScore: 75, mark: "" },
    { passed: undefined, passingScore: 75, mark: "" },
    { passed: true, passingScore: 60, mark: " · APROBADA (mínimo 60)" },
    { passed: false, passingScore: undefined, mark: " · NO APROBADA (mínimo —)" },
  ])("reports a scored file, passed $passed", ({ passed, passingScore, mark }) => {
    expect(solvedMessage({ ...scored, passed, passingScore }, "Ana Díaz")).toBe(
      `Excel "r.xlsx" (Voladura) resuelto para Ana Díaz: Resultados Parciales (63/100 · 3/4 ítems)${mark}.`,
    );
  });

  it("finds the created test in the answer, else by name, else makes one", () => {
    const made = testOf("t9", "Altura");
    const state = makeSnapshot({ testCatalog: [testOf("t1"), made] });
    expect(createdTest({ test: made, state }, "Altura").id).toBe("t9");
    expect(createdTest({ state }, "Altura").id).toBe("t9");
    expect(createdTest({ state }, "Otra")).toEqual({ id: "", name: "Otra" });
  });
});

describe("manual test form", () => {
  it.each([
    { text: "uno\r\n\r\n  dos  \n   \n", items: ["uno", "dos"] },
    { text: "\n \r\n", items: [] },
  ])("reads items of $text", ({ text, items }) => {
    expect(itemsOf(text)).toEqual(items);
  });

  it.each([
    { text: "", value: 25 },
    { text: " 30 ", value: 30 },
    { text: "5", value: 5 },
    { text: "180", value: 180 },
    { text: "3", value: null },
    { text: "200", value: null },
    { text: "39.5", value: null },
    { text: "1e2", value: null },
  ])("a duration of '$text' is $value", ({ text, value }) => {
    expect(wholeNumberField(text, 5, 180, 25)).toBe(value);
  });
});

describe("sources and proposals", () => {
  const boards = [
    makeJobBoard({ id: "a", name: "A", active: false, candidatesReceived: 2 }),
    makeJobBoard({ id: "b", name: "B", active: true, candidatesReceived: 5 }),
    makeJobBoard({ id: "c", name: "C", active: true, candidatesReceived: 2 }),
  ];

  it("ranks by candidates received, ties in snapshot order", () => {
    expect(rankedSources(boards).map((b) => b.id)).toEqual(["b", "a", "c"]);
  });

  it.each([
    { index: 0, label: "01." },
    { index: 8, label: "09." },
    { index: 9, label: "010." },
  ])("writes rank $index as $label", ({ index, label }) => {
    expect(rankLabel(index)).toBe(label);
  });

  it.each([
    { shortlisted: 1, received: 8, share: 13 },
    { shortlisted: 1, received: 3, share: 33 },
    { shortlisted: 0, received: 0, share: 0 },
  ])("preselects $shortlisted of $received as $share %", (c) => {
    const board = makeJobBoard({
      shortlistedCount: c.shortlisted,
      candidatesReceived: c.received,
    });
    expect(preselectionPercent(board)).toBe(c.share);
  });

  it.each([
    { ids: ["c", "gone", "a"], names: ["X"], text: "C · A" },
    { ids: ["gone"], names: ["Bumeran", "LinkedIn"], text: "Bumeran · LinkedIn" },
    { ids: [], names: [], text: "—" },
    { ids: undefined, names: undefined, text: "—" },
  ])("lists published sources as $text", ({ ids, names, text }) => {
    const byId = new Map(boards.map((b) => [b.id, b]));
    const need = {
      publishedSourceIds: ids as string[],
      publishedBoards: names as string[],
    };
    expect(publishedSourcesText(need, byId)).toBe(text);
  });

  it("starts the form on the first open requirement and active source", () => {
    const needs = [
      { id: "r1", status: "Cubierto" as const },
      { id: "r2", status: "Abierto" as const },
    ];
    expect(firstRequirementId(needs)).toBe("r2");
    expect(firstRequirementId(needs.slice(0, 1))).toBe("r1");
    expect(firstRequirementId([])).toBe("");
    expect(firstSourceId(boards)).toBe("b");
    expect(firstSourceId(boards.slice(0, 1))).toBe("a");
    expect(firstSourceId([])).toBe("");
  });

  it("tells which proposal was recorded", () => {
    expect(proposalMessage("Operador de Scoop", "Bumeran")).toBe(
      'Propuesta de "Operador de Scoop" registrada en Bumeran. Conteo de propuestas actualizado.',
    );
  });
});
