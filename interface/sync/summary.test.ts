import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { keepLastSummary, readLastSummary, summaryLine } from "./summary";
import { makeSummary } from "./testing";

const folder = { folder: "Geólogo", kind: "puesto" as const, count: 1 };
const error = { path: "/cv/a.pdf", message: "No se pudo leer" };

describe("summaryLine", () => {
  it.each([
    [{}, "0 nuevos, 0 repetidos"],
    [{ uploaded: 1, duplicates: 1 }, "1 nuevos, 1 repetidos"],
    [
      { uploaded: 3, deletedBefore: 2 },
      "3 nuevos, 0 repetidos, 2 eliminados antes",
    ],
    [
      { unmatchedFolders: [folder, folder], errors: [error] },
      "0 nuevos, 0 repetidos, 2 carpetas sin coincidencia, 1 con error",
    ],
    [
      {
        uploaded: 5,
        duplicates: 4,
        deletedBefore: 1,
        unmatchedFolders: [folder],
        errors: [error, error],
      },
      "5 nuevos, 4 repetidos, 1 eliminados antes, 1 carpetas sin coincidencia, 2 con error",
    ],
    [
      { skipped: [{ path: "/cv/x.doc", reason: "formato" as const }] },
      "0 nuevos, 0 repetidos",
    ],
  ])("%j → %s", (fields, line) => {
    expect(summaryLine(makeSummary(fields))).toBe(line);
  });
});

describe("last summary", () => {
  const KEY = "trevanto.lastSyncSummary";
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it("keeps the summary as JSON text and reads it back", () => {
    const summary = makeSummary({ uploaded: 2, errors: [error] });
    keepLastSummary(summary);
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual(summary);
    expect(readLastSummary()).toEqual(summary);
  });

  it.each([
    ["absent", null],
    ["not JSON", "{"],
    ["not an object", "[]"],
    ["JSON null", "null"],
    [
      "missing its lists",
      JSON.stringify({ ...makeSummary(), errors: undefined }),
    ],
  ])("reads null when %s", (_, text) => {
    if (text !== null) localStorage.setItem(KEY, text);
    expect(readLastSummary()).toBeNull();
  });

  it("ignores a failed write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => keepLastSummary(makeSummary())).not.toThrow();
  });
});
