import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ScanEntry, ScanResult } from "../core/host";
import { installFakeBridge, type FakeBridge } from "../core/testing/fakeBridge";
import {
  installFakeServer,
  json,
  type FakeServer,
  type Reply,
} from "../core/testing/fakeServer";
import { runSync } from "./engine";

const positions = [
  { id: "pos1", name: "Operador de Pala", folderName: "operador-de-pala" },
  { id: "pos2", name: "Perforista", folderName: "perforista" },
];
const sources = [
  { id: "b1", name: "Bumeran", folderName: "bumeran" },
  { id: "b2", name: "Referidos", folderName: "referidos" },
];

type Answer = Reply | Promise<Reply>;

let scan: ScanResult | { fails: string };
let missing: Set<string>;
let checkAnswer: (items: CheckItem[]) => unknown[];
let uploadAnswer: (form: FormData) => Answer;
let checks: CheckItem[][];
let uploads: FormData[];
let bridge: FakeBridge;
let server: FakeServer;

interface CheckItem {
  sha256: string;
  positionId: string;
}

let serial = 0;
function entry(
  positionFolder: string,
  sourceFolder: string,
  overrides: Partial<ScanEntry> = {},
): ScanEntry {
  serial += 1;
  const fileName = overrides.fileName ?? `cv${serial}.pdf`;
  return {
    positionFolder,
    sourceFolder,
    path: `/cv/${positionFolder}/${sourceFolder}/${fileName}`,
    fileName,
    size: 1000,
    sha256: serial.toString(16).padStart(64, "0"),
    extension: "pdf",
    ...overrides,
  };
}

function scanOf(entries: ScanEntry[], skipped: ScanResult["skipped"] = []) {
  scan = { rootUsed: "/cv/rrhh", entries, skipped };
}

const refused = (code: string) =>
  Response.json(
    { detail: { message: "Ya existe", code, existing: { id: "x" } } },
    { status: 409 },
  );

beforeEach(() => {
  missing = new Set();
  checks = [];
  uploads = [];
  checkAnswer = () => [];
  uploadAnswer = () => Response.json({ state: {} }, { status: 201 });
  bridge = installFakeBridge({
    scan_cv_folder: () => {
      if ("fails" in scan) throw scan.fails;
      return scan;
    },
    read_file_bytes: (payload) => {
      const { path } = payload as { path: string };
      if (missing.has(path)) throw `No se pudo leer ${path}: No such file`;
      return new Uint8Array([37, 80, 68, 70]).buffer;
    },
  });
  server = installFakeServer({
    "POST /api/cv-files/check": ({ body }) => {
      const { items } = body as { items: CheckItem[] };
      checks.push(items);
      return json({ results: checkAnswer(items) });
    },
    "POST /api/cv-files": ({ body }) => {
      uploads.push(body as FormData);
      return uploadAnswer(body as FormData);
    },
  });
});


const sync = (onProgress?: (done: number, total: number) => void) =>
  runSync("/cv", "sync_local", positions, sources, onProgress);

const uploadedName = (form: FormData) => (form.get("file") as File).name;
const names = (files: { fileName: string }[]) => files.map((f) => f.fileName);

describe("matching", () => {
  it("ties folders to positions and sources, drops repeats and lists the strays in order met", async () => {
    const first = entry("Operador De PÁLA", "Bumeran", { fileName: "a.pdf" });
    const sha = first.sha256;
    scanOf(
      [
        first,
        entry("operador-de-pala", "referidos", {
          fileName: "a-copia.pdf",
          sha256: sha.toUpperCase(),
        }),
        entry("Perforista", "BUMERAN", { fileName: "a-otro.pdf", sha256: sha }),
        entry("Geólogo", "Bumeran"),
        entry("Perforista", "Facebook"),
        entry("Geólogo", "Otra"),
        entry("---", "Bumeran"),
      ],
      [{ path: "/cv/rrhh/suelto.pdf", reason: "estructura" }],
    );

    const summary = await sync();

    expect(checks).toEqual([
      [
        { sha256: sha, positionId: "pos1" },
        { sha256: sha, positionId: "pos2" },
      ],
    ]);
    expect(
      uploads.map((form) => [uploadedName(form), form.get("positionId")]),
    ).toEqual([
      ["a.pdf", "pos1"],
      ["a-otro.pdf", "pos2"],
    ]);
    expect(summary).toMatchObject({
      root: "/cv/rrhh",
      scanned: 7,
      uploaded: 2,
      duplicates: 1,
      skipped: [{ path: "/cv/rrhh/suelto.pdf", reason: "estructura" }],
      unmatchedFolders: [
        { folder: "Geólogo", kind: "puesto", count: 2 },
        { folder: "Perforista/Facebook", kind: "fuente", count: 1 },
        { folder: "---", kind: "puesto", count: 1 },
      ],
      errors: [],
    });
    expect(names(summary.duplicateFiles)).toEqual(["a-copia.pdf"]);
  });

  it("asks the server in batches of 2,000, in list order", async () => {
    const entries = Array.from({ length: 4500 }, () =>
      entry("Perforista", "Bumeran"),
    );
    scanOf(entries);
    checkAnswer = (items) =>
      items.map((item) => ({ ...item, status: "duplicate" }));

    const summary = await sync();

    expect(checks.map((batch) => batch.length)).toEqual([2000, 2000, 500]);
    expect(checks.flat().map((item) => item.sha256)).toEqual(
      entries.map((e) => e.sha256),
    );
    expect(summary.duplicates).toBe(4500);
    expect(uploads).toHaveLength(0);
  });
});

describe("classification by the check", () => {
  const upper = (item: CheckItem) => ({
    ...item,
    sha256: item.sha256.toUpperCase(),
  });
  it.each([
    {
      case: "duplicate",
      results: [{ status: "duplicate" }],
      goes: "duplicateFiles",
    },
    {
      case: "deleted_before",
      results: [{ status: "deleted_before" }],
      goes: "deletedBeforeFiles",
    },
    {
      case: "erased at the person's request",
      results: [{ status: "erased" }],
      goes: "deletedBeforeFiles",
    },
    { case: "new", results: [{ status: "new" }], goes: "uploadedFiles" },
    {
      case: "an unknown status",
      results: [{ status: "otra-cosa" }],
      goes: "uploadedFiles",
    },
    { case: "no result", results: [], goes: "uploadedFiles" },
    {
      case: "duplicate for another position",
      results: [{ status: "duplicate", positionId: "pos1" }],
      goes: "uploadedFiles",
    },
    {
      case: "duplicate under a capitalised digest",
      results: [{ status: "duplicate", upper: true }],
      goes: "duplicateFiles",
    },
    {
      case: "duplicate, then new",
      results: [{ status: "duplicate" }, { status: "new" }],
      goes: "uploadedFiles",
    },
    {
      case: "new, then deleted_before",
      results: [{ status: "new" }, { status: "deleted_before" }],
      goes: "deletedBeforeFiles",
    },
  ] as const)("$case → $goes", async ({ results, goes }) => {
    scanOf([entry("Perforista", "Bumeran", { fileName: "cv.pdf" })]);
    checkAnswer = ([item]) =>
      results.map((result) => {
        const base = "upper" in result ? upper(item) : item;
        return { ...base, ...result };
      });

    const summary = await sync();

    const lists = [
      "uploadedFiles",
      "duplicateFiles",
      "deletedBeforeFiles",
    ] as const;
    for (const list of lists) {
      expect(names(summary[list])).toEqual(list === goes ? ["cv.pdf"] : []);
    }
    expect(summary.uploaded + summary.duplicates + summary.deletedBefore).toBe(
      1,
    );
  });
});

const ANSWERS: Record<string, () => Answer> = {
  created: () => Response.json({}, { status: 201 }),
  duplicate: () => refused("duplicate"),
  deleted_before: () => refused("deleted_before"),
  erased: () => refused("erased"),
  conflict: () => Response.json({ detail: "Ya existe" }, { status: 409 }),
  "500": () => new Response(null, { status: 500 }),
  "422": () => Response.json({ detail: "Puesto inexistente" }, { status: 422 }),
  down: () => "down",
};

describe("uploads", () => {
  const NETWORK =
    "No se pudo conectar con el servidor (http://127.0.0.1:8787). Revisa tu conexión a internet e inténtalo de nuevo.";
  it.each([
    { case: "accepted", answer: "created", goes: "uploadedFiles" },
    { case: "already there", answer: "duplicate", goes: "duplicateFiles" },
    {
      case: "deleted before",
      answer: "deleted_before",
      goes: "deletedBeforeFiles",
    },
    { case: "erased", answer: "erased", goes: "deletedBeforeFiles" },
    { case: "a 409 without code", answer: "conflict", goes: "duplicateFiles" },
    {
      case: "a server failure",
      answer: "500",
      message: "Error interno del servidor (500).",
    },
    {
      case: "a refusal with the server's text",
      answer: "422",
      message: "Puesto inexistente",
    },
    { case: "the server unreachable", answer: "down", message: NETWORK },
    {
      case: "the file gone since the scan",
      answer: "created",
      gone: true,
      message: "No se pudo leer /cv/Perforista/Bumeran/cv.pdf: No such file",
    },
    {
      case: "exactly 15 MB",
      answer: "created",
      size: 15_728_640,
      goes: "uploadedFiles",
    },
    {
      case: "one byte over 15 MB",
      answer: "created",
      size: 15_728_641,
      message: "El archivo supera el máximo de 15 MB",
      unread: true,
    },
  ])("$case", async ({ answer, goes, message, size, gone, unread }) => {
    const file = entry("Perforista", "Bumeran", {
      fileName: "cv.pdf",
      size: size ?? 1000,
    });
    scanOf([file]);
    if (gone) missing.add(file.path);
    uploadAnswer = ANSWERS[answer];

    const summary = await sync();

    const lists = [
      "uploadedFiles",
      "duplicateFiles",
      "deletedBeforeFiles",
    ] as const;
    for (const list of lists) {
      expect(names(summary[list])).toEqual(list === goes ? ["cv.pdf"] : []);
    }
    expect(summary.errors).toEqual(
      message ? [{ path: file.path, message }] : [],
    );
    expect(bridge.commands("read_file_bytes")).toHaveLength(unread ? 0 : 1);
  });

  it("sends the check as items of sha256 and positionId", async () => {
    const file = entry("Perforista", "Referidos", { sha256: "AB".repeat(32) });
    scanOf([file]);
    await sync();

    const [sent] = server.requests;
    expect(sent.url).toBe("http://127.0.0.1:8787/api/cv-files/check");
    expect(sent.method).toBe("POST");
    expect(sent.body).toEqual({
      items: [{ sha256: "AB".repeat(32), positionId: "pos2" }],
    });
  });

  it.each([
    ["pdf", "application/pdf"],
    [
      "docx",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    ],
    ["txt", "text/plain"],
    ["rtf", "application/rtf"],
    ["odt", "application/octet-stream"],
  ])(
    "posts a .%s file as %s with its fields in order",
    async (extension, type) => {
      scanOf([
        entry("Perforista", "Referidos", {
          fileName: `Hoja de vida.${extension}`,
          extension,
        }),
      ]);

      await runSync("/cv", "importacion", positions, sources);

      const [form] = uploads;
      expect([...form.keys()]).toEqual([
        "file",
        "positionId",
        "sourceId",
        "origin",
      ]);
      const file = form.get("file") as File;
      expect(file.name).toBe(`Hoja de vida.${extension}`);
      expect(file.type).toBe(type);
      expect(new Uint8Array(await file.arrayBuffer())).toEqual(
        new Uint8Array([37, 80, 68, 70]),
      );
      expect(form.get("positionId")).toBe("pos2");
      expect(form.get("sourceId")).toBe("b2");
      expect(form.get("origin")).toBe("importacion");
    },
  );

  it("keeps at most three in flight, starts them in list order and reports each end", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-03-04T05:00:00Z"));
    const files = Array.from({ length: 7 }, (_, i) =>
      entry("Perforista", "Bumeran", { fileName: `f${i}.pdf` }),
    );
    scanOf(files);
    const pending = new Map<string, () => void>();
    let inFlight = 0;
    let most = 0;
    uploadAnswer = (form) => {
      most = Math.max(most, ++inFlight);
      return new Promise((resolve) =>
        pending.set(uploadedName(form), () => {
          inFlight -= 1;
          resolve(Response.json({}, { status: 201 }));
        }),
      );
    };
    const endOrder = [2, 0, 1, 5, 3, 4, 6].map((i) => `f${i}.pdf`);
    const progress: [number, number][] = [];

    const running = sync((done, total) => progress.push([done, total]));
    await vi.waitFor(() => expect(pending.size).toBe(3));
    for (const name of endOrder) {
      await vi.waitFor(() => expect(pending.has(name)).toBe(true));
      if (name === "f6.pdf") vi.setSystemTime(new Date("2025-03-04T05:06:07Z"));
      pending.get(name)!();
    }
    const summary = await running;

    expect(most).toBe(3);
    expect(uploads.map(uploadedName)).toEqual(names(files));
    expect(names(summary.uploadedFiles)).toEqual(endOrder);
    expect(progress).toEqual([0, 1, 2, 3, 4, 5, 6, 7].map((done) => [done, 7]));
    expect(summary.finishedAt).toBe("2025-03-04T05:06:07.000Z");
    expect(summary.startedAt).toBe("2025-03-04T05:00:00.000Z");
  });
});

describe("faults", () => {
  it.each([
    {
      hostText: "La carpeta /cv no existe o no es accesible",
      message: "La carpeta /cv no existe o no es accesible",
    },
    { hostText: "", message: "La carpeta /cv no existe o no se puede leer" },
  ])(
    "an unreadable root gives one error: $message",
    async ({ hostText, message }) => {
      scan = { fails: hostText };

      const summary = await sync();

      expect(summary).toMatchObject({
        root: "/cv",
        scanned: 0,
        errors: [{ path: "/cv", message }],
      });
      expect(server.requests).toHaveLength(0);
    },
  );

  it("stops before uploading when the check fails, keeping the repeats counted", async () => {
    const first = entry("Perforista", "Bumeran");
    scanOf([first, entry("Perforista", "Referidos", { sha256: first.sha256 })]);
    server.on("POST /api/cv-files/check", () => "down");

    const summary = await sync();

    expect(summary).toMatchObject({
      scanned: 2,
      uploaded: 0,
      duplicates: 1,
      errors: [
        {
          path: "/cv/rrhh",
          message:
            "No se pudo consultar el servidor: No se pudo conectar con el servidor (http://127.0.0.1:8787). Revisa tu conexión a internet e inténtalo de nuevo.",
        },
      ],
    });
    expect(server.requests).toHaveLength(1);
  });

  it("accounts for every file exactly once when the server goes away mid-run", async () => {
    const files = Array.from({ length: 12 }, (_, i) =>
      entry("Perforista", "Bumeran", { fileName: `f${i}.pdf` }),
    );
    const copy = entry("Perforista", "Referidos", { sha256: files[0].sha256 });
    scanOf([...files, copy]);
    checkAnswer = (items) => [
      { ...items[1], status: "duplicate" },
      { ...items[2], status: "deleted_before" },
    ];
    missing.add(files[3].path);
    let answered = 0;
    uploadAnswer = () =>
      ++answered <= 4 ? Response.json({}, { status: 201 }) : "down";

    const summary = await sync();

    const accounted = [
      ...summary.uploadedFiles,
      ...summary.duplicateFiles,
      ...summary.deletedBeforeFiles,
      ...summary.errors,
    ].map((file) => file.path);
    expect(accounted).toHaveLength(13);
    expect(new Set(accounted)).toEqual(
      new Set([...files, copy].map((f) => f.path)),
    );
    expect(summary).toMatchObject({
      uploaded: 4,
      duplicates: 2,
      deletedBefore: 1,
    });
    expect(summary.errors).toHaveLength(6);
    expect(summary.errors).toContainEqual({
      path: files[3].path,
      message: `No se pudo leer ${files[3].path}: No such file`,
    });
  });
});
