import { act } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "./testing/fakeBridge";
import {
  installFakeServer,
  status,
  type FakeServer,
} from "./testing/fakeServer";

async function fresh(token: string | null = null) {
  vi.resetModules();
  if (token) localStorage.setItem("tv-token", token);
  const files = await import("./files");
  const api = await import("./api");
  const toast = await import("./kit/toast");
  const toasts: { text: string; kind: string; action?: { run(): void } }[] =
    [];
  toast.attachToastSink((shown) => toasts.push(shown));
  return { ...files, ...api, toasts };
}

let server: FakeServer;

beforeEach(() => {
  localStorage.clear();
  server = installFakeServer({
    "GET /api/reports/admin-doc": () =>
      new Response("contenido", {
        headers: {
          "Content-Disposition":
            "attachment; filename*=UTF-8''Informe%20Ejecutivo.doc",
        },
      }),
    "GET /api/cv-files/f1/download": () => new Response("pdf"),
  });
});

describe("local files", () => {
  it.each([
    ["C:\\CV\\Mina\\Perez.PDF", "Perez.PDF", "application/pdf"],
    [
      "/home/rrhh/cv.docx",
      "cv.docx",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    ],
    ["notas.txt", "notas.txt", "text/plain"],
    ["/x/carta.RTF", "carta.RTF", "application/rtf"],
    [
      "/x/pruebas.xlsx",
      "pruebas.xlsx",
      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    ],
    ["/x/respaldo.json", "respaldo.json", "application/json"],
    ["/x/foto.jpg", "foto.jpg", "application/octet-stream"],
    ["/x/sin-extension", "sin-extension", "application/octet-stream"],
    ["/x/carpeta/", "/x/carpeta/", "application/octet-stream"],
  ])("%s uploads as %s typed %s", async (path, name, type) => {
    installFakeBridge({
      read_file_bytes: () => new Uint8Array([1, 2, 3]).buffer,
    });
    const { localFileAsUpload } = await fresh();

    const file = await localFileAsUpload(path);

    expect(file.name).toBe(name);
    expect(file.type).toBe(type);
    expect(new Uint8Array(await file.arrayBuffer())).toEqual(
      new Uint8Array([1, 2, 3]),
    );
  });
});

describe("download and save", () => {
  it("on the desktop asks where first, then saves the bytes there", async () => {
    const fake = installFakeBridge({
      "dialog.save": () => "C:\\Docs\\Informe ñ.doc",
      save_file: () => null,
      open_path: () => null,
    });
    const { saveWithNotice, downloadAdminDocument, toasts } =
      await fresh("abc");

    await saveWithNotice(downloadAdminDocument, "Informe_Ejecutivo.doc");

    expect(fake.commands("dialog.save")).toEqual([
      { defaultPath: "Informe_Ejecutivo.doc" },
    ]);
    const saved = fake.calls.find((c) => c.command === "save_file")!;
    expect(saved.headers).toEqual({
      "x-path": encodeURIComponent("C:\\Docs\\Informe ñ.doc"),
    });
    expect(new TextDecoder().decode(saved.payload as Uint8Array)).toBe(
      "contenido",
    );
    expect(server.requests).toHaveLength(1);
    expect(toasts).toMatchObject([
      { text: "Guardado en C:\\Docs\\Informe ñ.doc", kind: "ok" },
    ]);
    await act(async () => toasts[0].action!.run());
    expect(fake.commands("open_path")).toEqual([
      { path: "C:\\Docs\\Informe ñ.doc" },
    ]);
  });

  it("makes no request and shows nothing when the dialog is cancelled", async () => {
    installFakeBridge({ "dialog.save": () => null });
    const { saveWithNotice, downloadAdminDocument, toasts } = await fresh();

    await saveWithNotice(downloadAdminDocument, "Informe_Ejecutivo.doc");

    expect(server.requests).toHaveLength(0);
    expect(toasts).toHaveLength(0);
  });

  it("in the browser downloads under the server's file name", async () => {
    vi.stubGlobal(
      "URL",
      Object.assign(URL, {
        createObjectURL: () => "blob:x",
        revokeObjectURL: vi.fn(),
      }),
    );
    const clicked: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicked.push(this.download);
    });
    const { downloadAndSave, downloadAdminDocument } = await fresh();

    expect(
      await downloadAndSave(downloadAdminDocument, "Informe_Ejecutivo.doc"),
    ).toBe("Informe Ejecutivo.doc");
    expect(clicked).toEqual(["Informe Ejecutivo.doc"]);
    expect(document.querySelector("a")).toBeNull();
  });

  it("reports a failure as an error toast", async () => {
    server.on("GET /api/reports/admin-doc", () => status(403));
    const { saveWithNotice, downloadAdminDocument, toasts } = await fresh();

    await saveWithNotice(downloadAdminDocument, "x.doc");

    expect(toasts).toMatchObject([
      { kind: "error", text: "No tienes permiso para realizar esta acción." },
    ]);
  });

  it("opens a server file through a temporary copy on the desktop", async () => {
    const fake = installFakeBridge({
      open_temp_file: () => "/tmp/trevanto/cv.pdf",
    });
    const { openServerFile, downloadCv } = await fresh();

    await openServerFile(() => downloadCv("f1"), "CV Ñuñez.pdf");

    const opened = fake.calls.find((c) => c.command === "open_temp_file")!;
    expect(opened.headers).toEqual({
      "x-file-name": encodeURIComponent("CV Ñuñez.pdf"),
    });
    expect(new TextDecoder().decode(opened.payload as Uint8Array)).toBe("pdf");
  });

  it("opens a server file in a new window in the browser", async () => {
    vi.stubGlobal(
      "URL",
      Object.assign(URL, {
        createObjectURL: (blob: Blob) => `blob:${blob.type}`,
        revokeObjectURL: vi.fn(),
      }),
    );
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const { openServerFile, downloadCv } = await fresh();

    await openServerFile(() => downloadCv("f1"), "CV.pdf");

    expect(open).toHaveBeenCalledWith("blob:application/pdf", "_blank");
  });
});

describe("choose files", () => {
  it.each([
    { answer: null, paths: [] },
    { answer: "C:\\a.pdf", paths: ["C:\\a.pdf"] },
    { answer: ["C:\\a.pdf", "C:\\b.docx"], paths: ["C:\\a.pdf", "C:\\b.docx"] },
  ])("answers $paths for $answer", async ({ answer, paths }) => {
    const fake = installFakeBridge({ "dialog.open": () => answer });
    const { chooseFiles } = await fresh();

    expect(await chooseFiles("CV", ["pdf", "docx"], true)).toEqual(paths);
    expect(fake.commands("dialog.open")).toEqual([
      {
        directory: false,
        multiple: true,
        filters: [{ name: "CV", extensions: ["pdf", "docx"] }],
      },
    ]);
  });
});
