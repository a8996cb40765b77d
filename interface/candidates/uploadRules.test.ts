// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ApiError } from "../core/api";
import {
  makeJobBoard,
  makeJobNeed,
  makePosition,
} from "../core/testing/snapshot";
import {
  addChosen,
  failedRow,
  isAcceptedCv,
  isFinished,
  openRequirementsOf,
  positionOptions,
  requirementChoice,
  requirementLabel,
  rowLine,
  sourceOptions,
  summaryText,
  uploadButtonLabel,
  uploadProblem,
  type UploadRow,
} from "./uploadRules";

const chosen = (path: string) => ({
  key: path,
  path,
  name: path.split(/[\\/]/).pop()!,
});

describe("which files are taken", () => {
  it.each([
    ["cv.pdf", true],
    ["CV.PDF", true],
    ["notas.v2.Docx", true],
    ["a.txt", true],
    ["b.rtf", true],
    ["c.doc", false],
    ["pdf", false],
    ["cv.pdf.exe", false],
    ["sin-extension", false],
  ])("%s: %s", (name, accepted) => {
    expect(isAcceptedCv(name)).toBe(accepted);
  });

  it("lists a path once, in the order chosen, refusing other formats at once", () => {
    const first = addChosen([], [chosen("C:\\cv\\ana.pdf"), chosen("/h/foto.png")]);
    const second = addChosen(first, [chosen("/h/b.docx"), chosen("C:\\cv\\ana.pdf")]);

    expect(second.map((row) => [row.name, row.status, row.message])).toEqual([
      ["ana.pdf", "pendiente", ""],
      ["foto.png", "error", "Formato no admitido (solo PDF, DOCX, TXT o RTF)"],
      ["b.docx", "pendiente", ""],
    ]);
  });

  it("only refused files finish at once with the warning counts", () => {
    const rows = addChosen([], [chosen("/a.png"), chosen("/b.exe")]);
    expect(isFinished(rows, false)).toBe(true);
    expect(summaryText(rows)).toBe(
      "0 creados · 0 repetidos · 0 eliminados antes · 2 con error. Los CV nuevos entran a la cola de la IA.",
    );
    expect(isFinished([], false)).toBe(false);
    expect(isFinished(addChosen([], [chosen("/a.pdf")]), false)).toBe(false);
  });
});

describe("classification", () => {
  it("labels positions with their open requirements, sorted the Spanish way", () => {
    const options = positionOptions([
      makePosition({ id: "1", name: "Perforista", area: "", openRequirementsCount: 2 }),
      makePosition({ id: "2", name: "Ñandú", area: "Mina" }),
      makePosition({ id: "3", name: "operador", area: "Planta", openRequirementsCount: 1 }),
      makePosition({ id: "4", name: "Nivelador", area: "Mina" }),
    ]);
    expect(options.map((option) => option.label)).toEqual([
      "Nivelador — Mina",
      "Ñandú — Mina",
      "operador — Planta (1 req. abierto)",
      "Perforista (2 req. abiertos)",
    ]);
  });

  it("offers active sources and the initial one even when inactive", () => {
    const boards = [
      makeJobBoard({ id: "a" }),
      makeJobBoard({ id: "b", active: false }),
      makeJobBoard({ id: "c", active: false }),
    ];
    expect(sourceOptions(boards, "c").map((b) => b.id)).toEqual(["a", "c"]);
    expect(sourceOptions(boards, null).map((b) => b.id)).toEqual(["a"]);
  });

  const needs = [
    makeJobNeed({ id: "r1", positionId: "p" }),
    makeJobNeed({ id: "r2", positionId: "p" }),
    makeJobNeed({ id: "r3", positionId: "p", status: "Cubierto" }),
    makeJobNeed({ id: "r4", positionId: "q" }),
    makeJobNeed({ id: "r5", positionId: "s", status: "Cancelado" }),
  ];

  it.each([
    ["p", null, null],
    ["p", "r2", "r2"],
    ["p", "r3", null],
    ["q", null, "r4"],
    ["q", "r1", "r4"],
    ["s", "r5", null],
    [null, "r1", null],
  ])("position %s, chosen %s: %s", (position, current, expected) => {
    expect(requirementChoice(openRequirementsOf(needs, position), current)).toBe(
      expected,
    );
  });

  it("shows a requirement with its places, urgency and opening", () => {
    expect(requirementLabel(makeJobNeed({ filledCount: 1, vacancies: 3 }))).toBe(
      "Operador de pala (2) · 1/3 plazas · Media · abierto el 25/11/2025, 17:45",
    );
  });

  it.each([
    [null, "s", 0, null, "Elige el puesto al que postulan estos CV."],
    ["p", null, 2, null, "Elige la fuente de donde vienen los CV."],
    ["p", "s", 2, null, "Este puesto tiene varios requerimientos abiertos: elige uno."],
    ["p", "s", 2, "r1", null],
    ["p", "s", 1, null, null],
    ["p", "s", 0, null, null],
  ])("position %s, source %s, %i open, chosen %s: %s", (position, source, open, chosen, problem) => {
    expect(uploadProblem(position, source, needs.slice(0, open), chosen)).toBe(problem);
  });
});

describe("a row's outcome", () => {
  const conflict = (code: string, detail: unknown) =>
    new ApiError("Conflicto", 409, code, detail);

  it.each([
    [
      conflict("duplicate", {
        code: "duplicate",
        existing: { uploadedBy: "Ana Torres", uploadedAt: "2025-11-25T17:45:00", path: "rrhh/x/y/cv.pdf" },
      }),
      "repetido",
      "Repetido: Ya existe — subido por Ana Torres el 25/11/2025, 17:45 (rrhh/x/y/cv.pdf)",
    ],
    [
      conflict("duplicate", { message: "Ya está", existing: { uploadedAt: "" , uploadedBy: "Luis" } }),
      "repetido",
      "Repetido: Ya está — subido por Luis el —",
    ],
    [
      conflict("deleted_before", {
        code: "deleted_before",
        existing: { deletedBy: "Luis", deletedAt: "2025-11-25T17:45:00" },
      }),
      "eliminado",
      "Eliminado antes: Eliminado antes — eliminado por Luis el 25/11/2025, 17:45",
    ],
    [
      new ApiError("Borrado", 409, undefined, { code: "deleted_before", message: "Se borró" }),
      "eliminado",
      "Eliminado antes: Se borró",
    ],
    [new ApiError("Ya existe otro", 409), "repetido", "Repetido: Ya existe otro"],
    [
      new ApiError("Archivo vacío.", 422, "validation", []),
      "error",
      "Error: Archivo vacío.",
    ],
    [new Error("No se pudo leer el archivo."), "error", "Error: No se pudo leer el archivo."],
  ])("%#: %s", (error, status, line) => {
    const outcome = failedRow(error);
    const row: UploadRow = { key: "k", path: "p", name: "n", ...outcome };
    expect(outcome.status).toBe(status);
    expect(rowLine(row)).toBe(line);
  });

  it.each([
    ["repetido", "Repetido: ya existe en este puesto"],
    ["eliminado", "Eliminado antes: no se vuelve a importar"],
  ] as const)("an empty %s message has its default", (status, line) => {
    expect(rowLine({ key: "k", path: "p", name: "n", status, message: "" })).toBe(line);
  });

  it.each([
    [0, "Subir"],
    [1, "Subir 1 archivo"],
    [3, "Subir 3 archivos"],
  ])("%i pending: %s", (pending, label) => {
    expect(uploadButtonLabel(pending)).toBe(label);
  });
});
