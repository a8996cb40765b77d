// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Candidate, User } from "../core/contract";
import {
  accountLock,
  actionTone,
  aiSettingsBody,
  auditPaging,
  dayBoundary,
  formatLastSaved,
  hasAuditFilter,
  healthOutcome,
  NO_AUDIT_FILTERS,
  parseBackup,
  personsOf,
  readChosenBackup,
  reErasedLine,
  retentionFromText,
  serverAuditFilters,
  thresholdFromText,
  wipeAllowed,
  wipeToast,
} from "./rules";

describe("backup validity", () => {
  it.each([
    ["not JSON", "{version: 1", false],
    ["a list", "[1, 2]", false],
    ["null", "null", false],
    ["version 2", '{"version": 2, "data": {}}', false],
    ["version as text", '{"version": "1", "data": {}}', false],
    ["version 1.5", '{"version": 1.5, "data": {}}', false],
    ["no data", '{"version": 1}', false],
    ["data null", '{"version": 1, "data": null}', false],
    ["data a number", '{"version": 1, "data": 3}', false],
    ["data an object", '{"version": 1, "data": {"positions": []}}', true],
    ["data a list", '{"version": 1, "data": []}', true],
    ["a leading byte-order mark", '\uFEFF{"version": 1, "data": {}}', true],
  ])("%s", (_, text, valid) => {
    expect(parseBackup(text) !== null).toBe(valid);
  });

  it.each([
    ["a zip archive", [0x50, 0x4b, 0x03, 0x04, 1, 2], "zip"],
    ["a JSON backup", [...new TextEncoder().encode('{"version":1,"data":{}}')], "json"],
    ["neither", [0x50, 0x4b, 0x05, 0x06], null],
    ["an empty file", [], null],
  ])("a chosen file holding %s", (_, bytes, kind) => {
    expect(readChosenBackup(new Uint8Array(bytes))?.kind ?? null).toBe(kind);
  });

  it("keeps the whole document to send back", () => {
    const text = '{"version": 1, "exportedAt": "x", "data": {"a": [1]}, "more": true}';
    expect(parseBackup(text)).toEqual(JSON.parse(text));
  });

});

describe("audit query", () => {
  it("turns a day into its local first and last millisecond, in UTC", () => {
    const start = dayBoundary("2025-01-05", "start");
    const end = dayBoundary("2025-01-05", "end");
    expect(start).toBe(new Date(2025, 0, 5, 0, 0, 0, 0).toISOString());
    expect(end).toBe(new Date(2025, 0, 5, 23, 59, 59, 999).toISOString());
    expect(start).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    // The same day as both ends is that whole day.
    expect(Date.parse(end!) - Date.parse(start!)).toBe(86_400_000 - 1);
  });

  it.each(["5/1/2025", "2025-1-5", "", "2025-01-05T00:00"])(
    "leaves out a date that is not YYYY-MM-DD: %j",
    (text) => {
      expect(dayBoundary(text, "start")).toBeUndefined();
    },
  );

  it("sends days as instants and the other filters as typed", () => {
    expect(
      serverAuditFilters({
        userId: "3",
        action: "cv.",
        dateFrom: "bad",
        dateTo: "",
        q: "  ",
      }),
    ).toEqual({
      userId: "3",
      action: "cv.",
      dateFrom: undefined,
      dateTo: undefined,
      q: "  ",
    });
  });

  it("counts a text of spaces as a filter though it is not sent", () => {
    expect(hasAuditFilter(NO_AUDIT_FILTERS)).toBe(false);
    expect(hasAuditFilter({ ...NO_AUDIT_FILTERS, q: "  " })).toBe(true);
  });

  it.each([
    [0, 250, { from: 1, to: 100, hasPrevious: false, hasNext: true }],
    [100, 250, { from: 101, to: 200, hasPrevious: true, hasNext: true }],
    [200, 250, { from: 201, to: 250, hasPrevious: true, hasNext: false }],
    [0, 0, { from: 0, to: 0, hasPrevious: false, hasNext: false }],
    [0, 100, { from: 1, to: 100, hasPrevious: false, hasNext: false }],
  ])("offset %i of %i", (offset, total, paging) => {
    expect(auditPaging(offset, total)).toEqual(paging);
  });

  it.each([
    ["cv.upload_failed", "red"],
    ["cv.delete", "red"],
    ["cv.upload", "green"],
    ["candidate.hire", "green"],
    ["ai.reclassify", "blue"],
    ["auth.login", "neutral"],
    ["auth.login_failed", "red"],
    ["cv.move", "amber"],
    ["candidate.decision", "amber"],
    ["criterion.taught", "accent"],
    ["audit.export", "accent"],
  ])("%s is %s", (action, tone) => {
    expect(actionTone(action)).toBe(tone);
  });
});

describe("connection test", () => {
  const url = "http://127.0.0.1:8787";
  it.each([
    [200, { status: "ok", database: "ok" }, "success", "Conexión correcta con http://127.0.0.1:8787 (base de datos: ok)."],
    [200, { status: "ok" }, "success", "Conexión correcta con http://127.0.0.1:8787 (base de datos: ok)."],
    [200, null, "error", "El servidor http://127.0.0.1:8787 respondió con error (200)."],
    [503, { status: "error", database: "error" }, "error", "El servidor http://127.0.0.1:8787 respondió con error (503): la base de datos no responde."],
    [404, { detail: "x" }, "error", "El servidor http://127.0.0.1:8787 respondió con error (404)."],
  ])("status %i with %j", (status, body, kind, text) => {
    expect(healthOutcome(url, status, body)).toEqual({ kind, text });
  });
});

describe("AI settings", () => {
  const models = [
    { id: "a", name: "A" },
    { id: "b", name: "B" },
    { id: "c", name: "C" },
  ];
  const choice = { primary: "a", fallback1: "b", fallback2: "c", threshold: 70, enabled: true };

  it.each([
    ["all listed", choice, { aiModel: "a", aiFallbackModels: ["b", "c"] }],
    ["a fallback equal to the primary is dropped", { ...choice, fallback1: "a" }, { aiModel: "a", aiFallbackModels: ["c"] }],
    ["fallback 2 alone", { ...choice, fallback1: "", fallback2: "b" }, { aiModel: "a", aiFallbackModels: ["b"] }],
    ["repeats kept once", { ...choice, fallback2: "b" }, { aiModel: "a", aiFallbackModels: ["b"] }],
    ["an unlisted primary is not sent", { ...choice, primary: "gone" }, { aiFallbackModels: ["b", "c"] }],
  ])("%s", (_, picked, models_) => {
    expect(aiSettingsBody(picked, models)).toEqual({
      aiPreapproveThreshold: 70,
      aiEnabled: true,
      ...models_,
    });
  });

  it("sends no model while the list is empty, so the server keeps its own", () => {
    expect(aiSettingsBody(choice, [])).toEqual({ aiPreapproveThreshold: 70, aiEnabled: true });
  });

  it.each([
    ["40", 50],
    ["99", 95],
    ["", 50],
    ["abc", 50],
    ["72", 72],
  ])("threshold box %j reads %i", (text, value) => {
    expect(thresholdFromText(text)).toBe(value);
  });
});

describe("wipe", () => {
  it.each([
    ["BORRAR", false, true],
    ["  BORRAR ", false, true],
    ["borrar", false, false],
    ["BORRA", false, false],
    ["BORRAR", true, false],
  ])("%j while busy=%s: %s", (typed, busy, allowed) => {
    expect(wipeAllowed(typed, busy)).toBe(allowed);
  });

  it("sums every count and names the demonstration data only when reloaded", () => {
    expect(wipeToast({ a: 3, b: 0, c: 12 }, 4, false)).toBe(
      "Se borraron 15 registros y 4 archivos de CV.",
    );
    expect(wipeToast({}, 0, true)).toBe(
      "Se borraron 0 registros y 0 archivos de CV. Se cargaron de nuevo los datos de demostración.",
    );
  });
});

describe("last movement", () => {
  it.each([
    [null, "—"],
    ["", "—"],
    ["not a date", "not a date"],
  ])("%j shows %j", (value, shown) => {
    expect(formatLastSaved(value)).toBe(shown);
  });

  it("writes day-month-year with hyphens and a 24-hour time with seconds", () => {
    const at = new Date(2025, 0, 5, 7, 3, 9).toISOString();
    expect(formatLastSaved(at)).toBe("05-01-2025, 07:03:09");
  });
});

it.each([
  [undefined, ""],
  [0, ""],
  [1, " Se volvieron a eliminar los datos de 1 persona que había pedido su eliminación."],
  [3, " Se volvieron a eliminar los datos de 3 personas que habían pedido su eliminación."],
])("a restore that erased %s people again adds %j", (count, line) => {
  expect(reErasedLine(count)).toBe(line);
});

describe("accounts and personal data", () => {
  const application = (personId: string, fullName: string) =>
    ({ personId, fullName }) as Candidate;

  it("lists each person once, by Spanish order, with their applications", () => {
    expect(
      personsOf([
        application("p2", "Ñahui Quispe"),
        application("p1", "Nadia Flores"),
        application("p2", "Ñahui Quispe"),
        application("p3", "Zoila Paz"),
      ]),
    ).toEqual([
      { id: "p1", fullName: "Nadia Flores", applications: 1 },
      { id: "p2", fullName: "Ñahui Quispe", applications: 2 },
      { id: "p3", fullName: "Zoila Paz", applications: 1 },
    ]);
  });

  it("locks only the signed-in account's own rights", () => {
    const me = { id: "1", fullName: "Ana", jobTitle: null, isAdmin: true };
    expect(accountLock({ id: "1" } as User, me)).toBe(
      "No puedes cambiar los permisos de tu propia cuenta.",
    );
    expect(accountLock({ id: "2" } as User, me)).toBeNull();
  });

  it.each([
    ["0", 0],
    ["6", 6],
    [" 120 ", 120],
    ["121", null],
    ["-1", null],
    ["2.5", null],
    ["", null],
  ])("retention months typed as %j are %j", (typed, months) => {
    expect(retentionFromText(typed)).toBe(months);
  });
});
