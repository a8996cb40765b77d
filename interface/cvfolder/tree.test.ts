// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  makeCandidate,
  makeJobBoard,
  makePosition,
  makeSnapshot,
} from "../core/testing/snapshot";
import { selectJobBoardsById, selectPositionsById } from "../core/snapshot";
import {
  chartPlace,
  listedPositions,
  moveSources,
  moveTargets,
  pathLabel,
  progressPercent,
  selectCvFiles,
  shownFiles,
  sourcesUnder,
  structureDoneText,
  structurePlan,
} from "./tree";

const positions = [
  makePosition({ id: "p1", name: "Operador de Scoop", area: "Mina", folderName: "operador-de-scoop", openRequirementsCount: 0 }),
  makePosition({ id: "p2", name: "Ñandú Supervisor", area: "", folderName: "nandu", parentId: "p3", openRequirementsCount: 0 }),
  makePosition({ id: "p3", name: "Gerente de Mina", area: "Mina", folderName: "", openRequirementsCount: 2 }),
  makePosition({ id: "p4", name: "Nutricionista", area: "Salud", folderName: "nutricionista", parentId: "p2", openRequirementsCount: 0 }),
];
const sources = [
  makeJobBoard({ id: "s1", name: "LinkedIn", folderName: "linkedin", active: true }),
  makeJobBoard({ id: "s2", name: "Bumeran", folderName: "bumeran", active: false }),
  makeJobBoard({ id: "s3", name: "Computrabajo", folderName: "computrabajo", active: true }),
  makeJobBoard({ id: "s4", name: "Aviso", folderName: "aviso", active: false }),
];
const file = (id: string, positionId: string, sourceBoardId: string, extra = {}) =>
  makeCandidate({ id, cvFileId: `f${id}`, positionId, sourceBoardId, ...extra });
const snapshot = makeSnapshot({
  positions,
  jobBoards: sources,
  candidates: [
    file("a", "p1", "s1", { cvFileName: "juan.pdf", fullName: "Juan Pérez", cvUploadedAt: "2025-03-02T10:00:00Z" }),
    file("b", "p1", "s2", { cvFileName: "rosa.docx", fullName: "Rosa Quispe", cvUploadedBy: "Ana Torres", cvUploadedAt: "2025-03-05T10:00:00Z" }),
    file("c", "p4", "s1", { cvFileName: "cv.txt", fullName: "Luis", cvUploadedAt: null, createdAt: "2025-03-04T10:00:00Z" }),
    makeCandidate({ id: "d", cvFileId: null, positionId: "p2", sourceBoardId: "s1" }),
  ],
});
const names = (list: { name: string }[]) => list.map((item) => item.name);

describe("the folder tree", () => {
  it("lists positions with files or open requirements, or all, in Spanish order", () => {
    expect(names(listedPositions(snapshot, true))).toEqual([
      "Gerente de Mina",
      "Nutricionista",
      "Operador de Scoop",
    ]);
    expect(names(listedPositions(snapshot, false))).toEqual([
      "Gerente de Mina",
      "Nutricionista",
      "Ñandú Supervisor",
      "Operador de Scoop",
    ]);
  });

  it.each([
    ["p1", ["Bumeran", "Computrabajo", "LinkedIn"]], // inactive Bumeran holds a file here
    ["p4", ["Computrabajo", "LinkedIn"]],
  ])("lists under %s the active sources and the inactive ones with its files", (id, expected) => {
    expect(names(sourcesUnder(snapshot, id))).toEqual(expected);
  });

  it("counts only applications that carry a file", () => {
    expect(selectCvFiles(snapshot).map((c) => c.id)).toEqual(["a", "b", "c"]);
  });

  it("places a position in the chart from the top, even on a loop", () => {
    const byId = selectPositionsById(snapshot);
    expect(chartPlace(positions[3], byId)).toBe("Gerente de Mina › Ñandú Supervisor › Nutricionista");
    const loop = new Map([
      ["x", makePosition({ id: "x", name: "X", parentId: "y" })],
      ["y", makePosition({ id: "y", name: "Y", parentId: "x" })],
    ]);
    expect(chartPlace(loop.get("x")!, loop)).toBe("Y › X");
  });

  it.each([
    [{ positionId: null, sourceId: null }, "rrhh/"],
    [{ positionId: "p1", sourceId: null }, "rrhh/operador-de-scoop/"],
    [{ positionId: "p1", sourceId: "s3" }, "rrhh/operador-de-scoop/computrabajo/"],
    [{ positionId: "p3", sourceId: null }, "rrhh/?/"],
    [{ positionId: "p1", sourceId: "gone" }, "rrhh/operador-de-scoop/?/"],
  ])("labels the path of %o as %s", (selection, label) => {
    expect(pathLabel(selection, selectPositionsById(snapshot), selectJobBoardsById(snapshot))).toBe(label);
  });
});

describe("the file list", () => {
  const files = selectCvFiles(snapshot);
  it.each([
    [{ positionId: null, sourceId: null }, "", ["b", "c", "a"]], // newest first; createdAt stands in
    [{ positionId: "p1", sourceId: null }, "", ["b", "a"]],
    [{ positionId: "p1", sourceId: "s1" }, "", ["a"]],
    [{ positionId: null, sourceId: null }, "  JUAN ", ["a"]], // trimmed, any case
    [{ positionId: null, sourceId: null }, "ana torres", ["b"]], // uploader
    [{ positionId: null, sourceId: null }, ".txt", ["c"]], // file name
    [{ positionId: "p4", sourceId: null }, "rosa", []],
  ])("shows for %o and search %j the files %j", (selection, search, ids) => {
    expect(shownFiles(files, selection, search).map((c) => c.id)).toEqual(ids);
  });
});

describe("the local tree's creation", () => {
  it("pairs every position with open requirements with every active source", () => {
    const many = makeSnapshot({
      jobBoards: sources,
      positions: [
        makePosition({ id: "a", folderName: "a", openRequirementsCount: 1 }),
        makePosition({ id: "b", folderName: "b", openRequirementsCount: 0 }),
        makePosition({ id: "c", folderName: "c", openRequirementsCount: 3 }),
        makePosition({ id: "d", folderName: "d", openRequirementsCount: 1 }),
      ],
    });
    const plan = structurePlan(many)!;
    expect(plan.pairs).toEqual([
      ["a", "linkedin"], ["a", "computrabajo"],
      ["c", "linkedin"], ["c", "computrabajo"],
      ["d", "linkedin"], ["d", "computrabajo"],
    ]);
    expect(structureDoneText("/home/ana/CV", 1, plan)).toBe(
      "Estructura lista en /home/ana/CV: 1 carpeta nueva (3 puestos × 2 fuentes).",
    );
    expect(structureDoneText("/x", 0, plan)).toBe(
      "Estructura lista en /x: 0 carpetas nuevas (3 puestos × 2 fuentes).",
    );
  });

  it.each([
    ["no open position", makeSnapshot({ jobBoards: sources, positions: [positions[0]] })],
    ["no active source", makeSnapshot({ jobBoards: [sources[1]], positions })],
  ])("has nothing to make with %s", (_, s) => {
    expect(structurePlan(s)).toBeNull();
  });
});

describe("the move dialog's choices and the progress", () => {
  it("labels positions with their area and keeps the current source even inactive", () => {
    expect(moveTargets(positions).map((p) => p.label)).toEqual([
      "Gerente de Mina — Mina",
      "Nutricionista — Salud",
      "Ñandú Supervisor",
      "Operador de Scoop — Mina",
    ]);
    expect(names(moveSources(sources, "s2"))).toEqual(["LinkedIn", "Bumeran", "Computrabajo"]);
  });

  it.each([
    [0, 0, 15],
    [0, 3, 0],
    [1, 3, 33],
    [1, 2, 50],
    [3, 3, 100],
  ])("fills the bar for %i of %i to %i %%", (done, total, filled) => {
    expect(progressPercent(done, total)).toBe(filled);
  });
});
