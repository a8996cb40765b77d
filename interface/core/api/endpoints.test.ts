import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BackupFile } from "../contract";
import {
  installFakeServer,
  json,
  status,
  type FakeServer,
} from "../testing/fakeServer";
import * as api from ".";

let server: FakeServer;

beforeEach(() => {
  localStorage.clear();
  server = installFakeServer({ "*": () => json({}) });
});

const file = new File(["%PDF"], "CV Ñuñez.pdf", { type: "application/pdf" });
const backup: BackupFile = { version: 1, data: { positions: [] } };
const items = [{ sha256: "ab", positionId: "p1" }];
const place = { positionId: "p2", sourceId: "b1" };
const person = { age: null, languages: ["Quechua"] };
const question = { candidateId: "c1", message: "¿Y?" };
const answers = {
  estabilidad: 1,
  tolerancia: 2,
  seguridad: 3,
  equipo: 4,
  razonamiento: 5,
};
const vote = {
  conversationId: "v1",
  messageId: "m1",
  vote: "down",
  feedbackNote: "",
} as const;
const candidate: api.CandidateInput = {
  fullName: "Ana",
  career: "",
  positionId: "p1",
  sourceId: "b1",
  requirementId: null,
  age: null,
  yearsWorked: 2,
  originLocation: "",
  university: "",
  workHistorySummary: "",
  specifications: [],
  email: "",
  phone: "",
  documentId: "",
  interviewNotes: "",
};
const decision: api.DecisionInput = {
  decision: "Aprobado",
  managerScore: 80,
  managerNotes: "",
  requirementId: null,
  teachAi: false,
  criterionTitle: null,
  criterionRule: null,
  criterionWeight: "Importante",
  isCorrection: false,
  wrongAiAssumption: null,
};
const requirement: api.RequirementInput = {
  positionId: "p1",
  quantity: 2,
  urgency: "Media",
  targetDaysToFill: 30,
  context: "",
  extraSkills: "",
  publishedSourceIds: ["b1"],
};
const position = {
  name: "Geólogo",
  area: "Mina",
  folderName: "",
  description: "",
  requiredSkills: "",
  technicalSpecifications: "",
  minYearsExperience: 2,
  educationProfile: "",
  parentId: null,
};
const test: api.TestInput = {
  name: "HSEC",
  category: "",
  targetArea: "",
  durationMinutes: 25,
  passingScore: 75,
  questions: ["¿Qué es IPERC?"],
};
const registration = {
  fullName: "Ana",
  email: "a@b.pe",
  password: "x",
  jobTitle: "",
};

const fieldsOf = (form: unknown) =>
  [...(form as FormData).entries()].map(([name, value]) => [
    name,
    value instanceof File ? value.name : value,
  ]);

it.each([
  [
    "POST /api/auth/login",
    () => api.logIn("a@b.pe", "x"),
    { email: "a@b.pe", password: "x" },
  ],
  [
    "POST /api/auth/register",
    () => api.registerAccount({ ...registration, inviteCode: "" }),
    registration,
  ],
  ["GET /api/auth/me", () => api.loadCurrentUser(), undefined],
  ["GET /api/users", () => api.listUsers(), undefined],
  ["POST /api/auth/logout", () => api.logOut("t1"), undefined],
  [
    "PATCH /api/users/u%2F1",
    () => api.updateAccount("u/1", { isActive: false }),
    { isActive: false },
  ],
  [
    "PATCH /api/users/u1",
    () => api.updateAccount("u1", { isAdmin: true }),
    { isAdmin: true },
  ],
  ["GET /api/auth/registration", () => api.loadRegistrationInfo(), undefined],
  ["GET /api/invitations", () => api.listInvitations(), undefined],
  [
    "POST /api/invitations",
    () => api.createInvitation("Para Luis", 7),
    { note: "Para Luis", days: 7 },
  ],
  ["DELETE /api/invitations/i%2F1", () => api.revokeInvitation("i/1"), undefined],
  [
    "POST /api/persons/n%2F1/erase",
    () => api.erasePerson("n/1", "ELIMINAR"),
    { confirm: "ELIMINAR" },
  ],
  ["GET /api/privacy/erased-cvs", () => api.listErasedCvs(), undefined],
  ["DELETE /api/privacy/erased-cvs/ab12", () => api.allowErasedCv("ab12"), undefined],
  [
    "GET /api/privacy/retention-preview",
    () => api.loadRetentionPreview(),
    undefined,
  ],
  [
    "POST /api/privacy/retention",
    () => api.applyRetention("d1", "ELIMINAR"),
    { confirm: "ELIMINAR", digest: "d1" },
  ],
  ["POST /api/cv-files/check", () => api.checkCvFiles(items), { items }],
  ["DELETE /api/cv-files/f%2F1", () => api.deleteCv("f/1"), undefined],
  ["PATCH /api/cv-files/f1", () => api.moveCv("f1", place), place],
  ["DELETE /api/cv-files/blocked/k1", () => api.unblockCv("k1"), undefined],
  ["POST /api/candidates", () => api.registerCandidate(candidate), candidate],
  ["PATCH /api/persons/n1", () => api.updatePerson("n1", person), person],
  [
    "POST /api/persons/n1/merge",
    () => api.mergePersons("n1", "n2"),
    { otherPersonId: "n2" },
  ],
  [
    "POST /api/candidates/c1/decision",
    () => api.recordDecision("c1", decision),
    decision,
  ],
  [
    "POST /api/candidates/c1/decision",
    () =>
      api.undoDecision("c1", {
        decision: "Pendiente de revisión",
        managerScore: null,
        managerNotes: "",
        requirementId: null,
      }),
    {
      decision: "Pendiente de revisión",
      managerScore: null,
      managerNotes: "",
      requirementId: null,
      undo: true,
    },
  ],
  [
    "POST /api/candidates/c1/reclassify",
    () => api.reclassifyCandidate("c1"),
    undefined,
  ],
  [
    "POST /api/ai/evaluate-candidate",
    () => api.evaluateCandidate("c1"),
    { candidateId: "c1" },
  ],
  ["POST /api/ai/assistant-chat", () => api.askAssistant(question), question],
  ["POST /api/ai/vote-response", () => api.voteResponse(vote), vote],
  [
    "POST /api/requirements",
    () => api.createRequirement(requirement),
    requirement,
  ],
  [
    "PATCH /api/requirements/r1",
    () => api.updateRequirement("r1", { status: "Cancelado" }),
    { status: "Cancelado" },
  ],
  ["POST /api/positions", () => api.createPosition(position), position],
  [
    "PATCH /api/positions/p1",
    () => api.updatePosition("p1", { parentId: null }),
    { parentId: null },
  ],
  ["DELETE /api/positions/p1", () => api.deletePosition("p1"), undefined],
  [
    "POST /api/positions/p1/reclassify",
    () => api.reclassifyPosition("p1"),
    undefined,
  ],
  [
    "POST /api/sources/b1/proposals",
    () => api.recordProposal("b1", "r1"),
    { requirementId: "r1" },
  ],
  [
    "POST /api/recruitment/psych-tests/send",
    () => api.sendPsychTest("c1", "Batería"),
    { candidateId: "c1", testBatteryName: "Batería" },
  ],
  [
    "POST /api/recruitment/psych-tests/c%201/submit",
    () => api.submitPsychTest("c 1", answers),
    { answers },
  ],
  ["POST /api/recruitment/tests", () => api.createTest(test), test],
  ["DELETE /api/recruitment/tests/t1", () => api.deleteTest("t1"), undefined],
  ["GET /api/ai/queue", () => api.loadAiQueue(), undefined],
  ["POST /api/ai/queue/retry-errors", () => api.retryAiErrors(), undefined],
  ["GET /api/settings/ai-models", () => api.listAiModels(), undefined],
  [
    "PATCH /api/settings",
    () => api.updateSettings({ companyName: "Minera" }),
    { companyName: "Minera" },
  ],
  ["GET /api/datacenter/status", () => api.loadDatacenterStatus(), undefined],
  [
    "POST /api/datacenter/restore",
    () => api.restoreBackup(backup, "RESTAURAR"),
    { confirm: "RESTAURAR", backup },
  ],
  [
    "POST /api/datacenter/wipe",
    () => api.wipeData(true, "BORRAR"),
    { confirm: "BORRAR", reloadDemo: true },
  ],
] as const)("sends %s", async (route, send, body) => {
  await send();

  expect(server.requests.map((r) => `${r.method} ${r.path}`)).toEqual([route]);
  expect(server.requests[0].body).toEqual(body);
});

const upload = { file, positionId: "p1", sourceId: "b1" };

it.each([
  [
    "/api/cv-files",
    () => api.uploadCv({ ...upload, requirementId: "r1", origin: "app" }),
    ["file", "positionId", "sourceId", "requirementId", "origin"],
  ],
  [
    "/api/cv-files",
    () => api.uploadCv({ ...upload, origin: "sync_local" }),
    ["file", "positionId", "sourceId", "origin"],
  ],
  [
    "/api/recruitment/tests/import-excel",
    () => api.importTest(file, "HSEC"),
    ["file", "customTestName"],
  ],
  [
    "/api/recruitment/tests/import-excel",
    () => api.importTest(file),
    ["file"],
  ],
  [
    "/api/recruitment/tests/upload-excel",
    () =>
      api.uploadSolvedTest({
        file,
        candidateId: "c1",
        testId: "t1",
        testName: "",
      }),
    ["file", "candidateId", "testId", "testName"],
  ],
  [
    "/api/recruitment/tests/upload-excel",
    () => api.uploadSolvedTest({ file, candidateId: "c1", testName: "HSEC" }),
    ["file", "candidateId", "testName"],
  ],
] as const)("posts to %s the parts %j", async (path, send, parts) => {
  await send();

  const [sent] = server.requests;
  expect(`${sent.method} ${sent.path}`).toBe(`POST ${path}`);
  expect(fieldsOf(sent.body).map(([name]) => name)).toEqual(parts);
  expect(fieldsOf(sent.body)[0]).toEqual(["file", "CV Ñuñez.pdf"]);
});

describe("downloads", () => {
  it.each([
    [() => api.downloadCv("f1"), "/api/cv-files/f1/download"],
    [() => api.downloadCandidatesCsv(), "/api/reports/candidates-csv"],
    [
      () => api.downloadCandidateDocument("c1"),
      "/api/reports/candidate/c1/doc",
    ],
    [() => api.downloadKpisCsv(), "/api/reports/kpis-csv"],
    [() => api.downloadAdminDocument(), "/api/reports/admin-doc"],
    [() => api.downloadBackup(), "/api/datacenter/backup"],
    [() => api.exportPerson("n 1"), "/api/persons/n%201/export"],
    [() => api.downloadTestTemplate(), "/api/tests/excel-template"],
    [
      () => api.downloadTestTemplate({ testId: "t 1", candidateId: "c1" }),
      "/api/tests/excel-template?testId=t%201&candidateId=c1",
    ],
    [
      () => api.downloadTestTemplate({ testId: "t1", candidateId: "" }),
      "/api/tests/excel-template?testId=t1&candidateId=",
    ],
    [() => api.downloadAuditExport({}), "/api/audit/export.csv"],
    [
      () => api.downloadAuditExport({ action: "cv.", q: " ñandú " }),
      "/api/audit/export.csv?action=cv.&q=%C3%B1and%C3%BA",
    ],
  ])("%#: GET %s with the server's file name", async (download, address) => {
    server.on(
      "*",
      () =>
        new Response("x", {
          headers: { "Content-Disposition": 'attachment; filename="a.csv"' },
        }),
    );

    const { fileName, bytes } = await download();

    const [sent] = server.requests;
    expect(sent.method).toBe("GET");
    expect(sent.url.slice(window.location.origin.length)).toBe(address);
    expect(fileName).toBe("a.csv");
    expect([...bytes]).toEqual([120]);
  });
});

describe("audit pages", () => {
  it.each([
    [{}, { limit: 100, offset: 0 }, "?limit=100"],
    [
      {
        userId: "u1",
        action: "",
        dateFrom: "2025-01-05T05:00:00.000Z",
        q: "  ",
      },
      { limit: 100, offset: 200 },
      "?userId=u1&dateFrom=2025-01-05T05%3A00%3A00.000Z&limit=100&offset=200",
    ],
  ])("%j, %j → %s", async (filters, page, query) => {
    await api.loadAuditPage(filters, page);

    expect(server.requests[0].url).toBe(
      `${window.location.origin}/api/audit${query}`,
    );
  });
});

describe("state", () => {
  const delta = { stateVersion: 8, since: 7, values: { companyName: "y" } };

  it.each([
    { reply: () => status(304), load: { kind: "unchanged" } },
    {
      reply: () => json({ companyName: "x" }, 200, { ETag: '"v2"' }),
      load: { kind: "full", snapshot: { companyName: "x" }, etag: '"v2"' },
    },
    {
      reply: () => json({ companyName: "x" }),
      load: { kind: "full", snapshot: { companyName: "x" }, etag: null },
    },
    { reply: () => json(delta), load: { kind: "delta", delta } },
  ])("answers $load.kind", async ({ reply, load }) => {
    server.on("GET /api/state", reply);

    expect(await api.loadState({ since: 7 })).toEqual(load);
  });

  it.each([
    { query: {}, path: "/api/state", match: undefined },
    { query: { etag: '"v1"' }, path: "/api/state", match: '"v1"' },
    { query: { since: 7, etag: '"v1"' }, path: "/api/state?since=7", match: undefined },
    { query: { since: 7, wait: 25 }, path: "/api/state?since=7&wait=25", match: undefined },
    { query: { since: 7, wait: 90 }, path: "/api/state?since=7&wait=30", match: undefined },
    { query: { since: null, wait: 25 }, path: "/api/state", match: undefined },
  ])("$query asks $path", async ({ query, path, match }) => {
    server.on("GET /api/state", () => status(304));

    await api.loadState(query);

    const [sent] = server.requests;
    expect(sent.url).toBe(`${window.location.origin}${path}`);
    expect(sent.headers["If-None-Match"]).toBe(match);
    expect(sent.init.cache).toBe("no-store");
  });
});

describe("refusals and checks", () => {
  const refusal = (code: string) => ({
    detail: { message: "Ya existe", code, existing: {} },
  });

  it.each([
    [refusal("duplicate"), 409, "duplicate"],
    [refusal("deleted_before"), 409, "deleted_before"],
    [{ detail: "Ya existe" }, 409, null],
    [refusal("duplicate"), 422, null],
  ])("%j with %i is a known CV: %s", async (body, code, conflict) => {
    server.on("POST /api/cv-files", () => json(body, code));

    const error = await api
      .uploadCv({ ...upload, origin: "app" })
      .catch((reason: unknown) => reason);

    expect(api.cvConflictOf(error)?.code ?? null).toBe(conflict);
  });

  const ok = { status: "ok", database: "ok" };
  const down = { status: "error", database: "error" };

  it.each([
    [() => json(ok), { status: 200, health: ok }],
    [() => json(down, 503), { status: 503, health: down }],
    [() => status(502, "<html>"), { status: 502, health: null }],
  ])("health of another server: %#", async (reply, check) => {
    server.on("GET /api/health", reply);

    expect(await api.checkHealth("https://rrhh.minera.pe")).toEqual(check);
    expect(server.requests[0].url).toBe("https://rrhh.minera.pe/api/health");
  });

  it("a health check that gets no answer tells so", async () => {
    server.on("GET /api/health", () => "down");

    await expect(
      api.checkHealth("https://rrhh.minera.pe"),
    ).rejects.toMatchObject({
      status: 0,
      message:
        "No se pudo conectar con https://rrhh.minera.pe. Revisa la URL y que la API esté encendida.",
    });
  });
});

it("the health check gives up after 8 seconds", async () => {
  const timeout = vi.spyOn(AbortSignal, "timeout");
  installFakeServer({ "*": () => json({ status: "ok", database: "ok" }) });

  await api.checkHealth("http://127.0.0.1:8787");

  expect(timeout).toHaveBeenCalledWith(8000);
});
