// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Position } from "../core/contract";
import { makeCandidate, makePosition } from "../core/testing/snapshot";
import { layoutChart } from "./chartLayout";
import { formOf, positionBody, type PositionForm } from "./positionForm";
import { requirementRequest, type RequirementDraft } from "./RequirementForm";
import {
  buildOrgTree,
  moveTargets,
  positionPath,
  searchSet,
  visibleRows,
} from "./tree";
import {
  initialFilters,
  selectedApplication,
  trayOf,
  type TrayFilters,
} from "./tray";

const form = (typed: Partial<PositionForm>): PositionForm => ({
  ...formOf(null, null),
  name: "Operador",
  area: "Mina",
  ...typed,
});

describe("the position editor's folder name and checks", () => {
  it.each([
    ["Operador de Scoop", "operador-de-scoop"],
    ["Jefe de Guardia — Mina", "jefe-de-guardia-mina"],
    ["Logística", "logistica"],
    ["  Ñandú  Piñón ", "nandu-pinon"],
    ["Te\u0301cnico", "tecnico"],
    ["Seguridad y Salud (HSEC)", "seguridad-y-salud-hsec"],
    ["a".repeat(100), "a".repeat(80)],
    ["a".repeat(79) + " b", "a".repeat(79)],
  ])("folder %j is sent as %j", (folder, sent) => {
    const body = positionBody(form({ folder }));
    expect(body).toMatchObject({ fields: { folderName: sent } });
  });

  it.each([
    [{ name: "  " }, "Escribe el nombre del puesto."],
    [{ area: "" }, "Indica el área del puesto."],
    [{ folder: "***" }, "La carpeta no es válida: usa letras o números."],
    [{ folder: "x", minYears: "61" }, "Los años mínimos deben estar entre 0 y 60."],
    [{ folder: "x", minYears: "-1" }, "Los años mínimos deben estar entre 0 y 60."],
  ])("%j stops the save with %j", (typed, error) => {
    expect(positionBody(form(typed))).toEqual({ error });
  });

  it("reads the years by their leading digits and an empty text as 0", () => {
    const years = (minYears: string) =>
      (positionBody(form({ folder: "x", minYears })) as { fields: { minYearsExperience: number } })
        .fields.minYearsExperience;
    expect(years("")).toBe(0);
    expect(years("12")).toBe(12);
    expect(years("7.9")).toBe(7);
  });

  it("starts a subordinate in its parent's area and a root empty", () => {
    const parent = makePosition({ area: "Operaciones Mina" });
    expect(formOf(null, parent).area).toBe("Operaciones Mina");
    expect(formOf(null, null).area).toBe("");
    expect(formOf(null, null).minYears).toBe("0");
  });
});

const pos = (id: string, name: string, parentId: string | null, extra: Partial<Position> = {}) =>
  makePosition({ id, name, parentId, folderName: name.toLowerCase(), sortOrder: 0, ...extra });

// g › (o › (p, q), a); z alone; l1 ⇄ l2 loop; s names itself.
const company = [
  pos("g", "Gerencia", null),
  pos("o", "Operaciones", "g", { sortOrder: 2 }),
  pos("a", "Administración", "g", { sortOrder: 1 }),
  pos("p", "Perforista", "o"),
  pos("q", "Área de pruebas", "o"),
  pos("r", "Arquitecto", "o"),
  pos("z", "Zona", "fantasma"),
  pos("l1", "Bucle uno", "l2"),
  pos("l2", "Bucle dos", "l1"),
  pos("s", "Solo", "s"),
];
const byId = new Map(company.map((p) => [p.id, p]));
const tree = buildOrgTree(company);
const names = (rows: ReturnType<typeof visibleRows>) => rows.map((r) => r.node.position.name);

describe("the organisation tree", () => {
  it("orders by sortOrder, then by name in Spanish, and roots the lost", () => {
    expect(names(visibleRows(tree, new Set(), null))).toEqual([
      "Gerencia",
      "Administración",
      "Operaciones",
      "Área de pruebas",
      "Arquitecto",
      "Perforista",
      "Solo",
      "Zona",
    ]);
    expect(tree.nodes.has("l1")).toBe(false);
    expect(tree.nodes.get("g")?.subordinates).toBe(5);
  });

  it("searches with the chain of superiors, opened even when folded", () => {
    const found = searchSet(company, byId, "  PERFORISTA ");
    expect(names(visibleRows(tree, new Set(["g", "o"]), found))).toEqual([
      "Gerencia",
      "Operaciones",
      "Perforista",
    ]);
    expect(searchSet(company, byId, "   ")).toBeNull();
  });

  it("writes the path from the top and stops at a loop", () => {
    expect(positionPath(byId, "p")).toBe("Gerencia › Operaciones › Perforista");
    expect(positionPath(byId, "l1")).toBe("Bucle dos › Bucle uno");
  });

  it.each([
    ["g", []],
    ["o", ["g", "a"]],
    ["p", ["g", "o", "a", "q", "r"]],
  ])("moving %s never offers itself or what is below it", (moving, kept) => {
    const offered = moveTargets(company, byId, moving).map((t) => t.id);
    for (const id of kept) expect(offered).toContain(id);
    const below = { g: ["g", "o", "a", "p", "q", "r"], o: ["o", "p", "q", "r"], p: ["p"] }[moving]!;
    for (const id of below) expect(offered).not.toContain(id);
  });

  it("shows a folded box's total subordinates as +n and hides them", () => {
    const folded = layoutChart(tree, new Set(["g"]));
    const g = folded.boxes.find((b) => b.node.position.id === "g");
    expect(g?.toggle).toBe("+5");
    expect(folded.boxes.map((b) => b.node.position.id)).not.toContain("o");
    const open = layoutChart(tree, new Set());
    expect(open.boxes.find((b) => b.node.position.id === "g")?.toggle).toBe("−");
    expect(open.boxes.find((b) => b.node.position.id === "p")?.toggle).toBeNull();
  });

  it("lays 500 positions out with no two boxes on one another", () => {
    const many = [pos("root", "Raíz", null)];
    for (let i = 0; i < 499; i++)
      many.push(pos(`n${i}`, `Puesto ${i}`, i < 20 ? "root" : `n${i % 20}`));
    const layout = layoutChart(buildOrgTree(many), new Set());
    expect(layout.boxes).toHaveLength(500);
    const spots = new Set(layout.boxes.map((b) => `${b.x},${b.y}`));
    expect(spots.size).toBe(500);
  });
});

describe("the selection tray", () => {
  const scored = (id: string, score: number | null, overall?: number) =>
    makeCandidate({
      id,
      aiAptitudeScore: score,
      metricReport:
        overall === undefined
          ? undefined
          : {
              technicalSpecsScore: null,
              experienceScore: null,
              educationCareerScore: null,
              psychScore: null,
              overallScore: overall,
              fitVerdict: "",
              aiDetailedReport: "",
            },
    });

  it("puts aptitude first, then the overall index, ties in snapshot order", () => {
    const list = [
      scored("none-low", null, 10),
      scored("75-high", 75, 99),
      scored("none-high", null, 50),
      scored("80-low", 80, 1),
      scored("75-tie-a", 75, 99),
      scored("none-absent", null),
    ];
    const all = { requirement: "all", position: "all", decision: "all" } as const;
    expect(trayOf(list, all).map((c) => c.id)).toEqual([
      "80-low",
      "75-high",
      "75-tie-a",
      "none-high",
      "none-low",
      "none-absent",
    ]);
  });

  it.each([
    [{ requirement: "r1" }, ["a"]],
    [{ position: "p2" }, ["b"]],
    [{ decision: "Aprobado" }, ["b"]],
    [{}, ["a", "b", "c"]],
  ] as const)("filters %j keep %j", (only, ids) => {
    const list = [
      makeCandidate({ id: "a", requirementId: "r1", positionId: "p1" }),
      makeCandidate({ id: "b", positionId: "p2", decision: "Aprobado" }),
      makeCandidate({ id: "c", positionId: "p1" }),
    ];
    const filters: TrayFilters = { requirement: "all", position: "all", decision: "all", ...only };
    expect(trayOf(list, filters).map((c) => c.id)).toEqual(ids);
  });

  it("opens on the given application, or the position, or what awaits review", () => {
    const list = [
      makeCandidate({ id: "a", requirementId: "r1", positionId: "p1" }),
      makeCandidate({ id: "b", positionId: "p2" }),
    ];
    expect(initialFilters(list, "a", null)).toEqual({
      requirement: "r1",
      position: "p1",
      decision: "all",
    });
    expect(initialFilters(list, "b", "p9")).toEqual({
      requirement: "all",
      position: "p2",
      decision: "all",
    });
    expect(initialFilters(list, "gone", "p9")).toEqual({
      requirement: "all",
      position: "p9",
      decision: "Pendiente de revisión",
    });
  });

  it.each([
    ["a pressed row hidden by the filters", "b", "b"],
    ["no row pressed", null, "a"],
    ["a pressed row no longer in the snapshot", "gone", "a"],
  ])("the panel shows, for %s, %j", (_case, selectedId, shown) => {
    const everyone = [makeCandidate({ id: "a" }), makeCandidate({ id: "b" })];
    const tray = [everyone[0]];
    expect(selectedApplication(everyone, tray, selectedId)?.id).toBe(shown);
    expect(selectedApplication(everyone, [], null)).toBeNull();
  });

});

describe("the new requirement form", () => {
  const draft = (typed: Partial<RequirementDraft>): RequirementDraft => ({
    positionId: "p1",
    places: "1",
    urgency: "Media",
    days: "30",
    context: " turno 14x7 ",
    extraSkills: "",
    sourceIds: ["b2", "b1"],
    ...typed,
  });

  it.each([
    [{ positionId: "" }, "Elige un puesto del organigrama."],
    [{ places: "0" }, "Las plazas deben estar entre 1 y 500."],
    [{ places: "501" }, "Las plazas deben estar entre 1 y 500."],
    [{ places: "1.5" }, "Las plazas deben estar entre 1 y 500."],
  ])("%j stops with %j", (typed, error) => {
    expect(requirementRequest(draft(typed))).toEqual({ error });
  });

  it.each([
    ["", 30],
    ["0", 30],
    ["45", 45],
  ])("a term of %j days is sent as %i", (days, sent) => {
    expect(requirementRequest(draft({ days }))).toEqual({
      input: {
        positionId: "p1",
        quantity: 1,
        urgency: "Media",
        targetDaysToFill: sent,
        context: "turno 14x7",
        extraSkills: "",
        publishedSourceIds: ["b2", "b1"],
      },
    });
  });
});
