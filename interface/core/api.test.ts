import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "./testing/fakeBridge";

type Reply = {
  status?: number;
  body?: string;
  headers?: Record<string, string>;
};

function stubFetch(reply: Reply | ((url: string) => Reply)) {
  const fetchMock = vi.fn(async (url: string, _init?: RequestInit) => {
    const {
      status = 200,
      body = "",
      headers = {},
    } = typeof reply === "function" ? reply(url) : reply;
    return new Response(status === 204 ? null : body, { status, headers });
  });
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

async function fresh(token: string | null = null) {
  vi.resetModules();
  if (token) localStorage.setItem("tv-token", token);
  const session = await import("./session");
  const api = await import("./api");
  const toast = await import("./kit/toast");
  return { ...api, ...session, ...toast };
}

const ORIGIN = window.location.origin;

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__TREVANTO_BRIDGE__;
});

describe("request", () => {
  it("sends JSON with the usual headers and the token", async () => {
    const fetchMock = stubFetch({ body: '{"state":{}}' });
    const { call } = await fresh("abc");

    await call("api/candidates", { json: { fullName: "Ana" } });

    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(`${ORIGIN}/api/candidates`);
    expect(init).toMatchObject({
      method: "POST",
      body: '{"fullName":"Ana"}',
      headers: {
        Accept: "application/json",
        Authorization: "Bearer abc",
        "Content-Type": "application/json",
      },
    });
  });

  it.each([
    { path: "/api/state", options: {}, method: "GET", authorized: true },
    {
      path: "/api/cv-files/7",
      options: { method: "DELETE" as const },
      method: "DELETE",
      authorized: true,
    },
    {
      path: "/api/auth/login",
      options: { json: {} },
      method: "POST",
      authorized: false,
    },
    {
      path: "/api/auth/register",
      options: { json: {} },
      method: "POST",
      authorized: false,
    },
  ])(
    "$path goes as $method, token sent: $authorized",
    async ({ path, options, method, authorized }) => {
      const fetchMock = stubFetch({ status: 204 });
      const { call } = await fresh("abc");

      await call(path, options);

      const init = fetchMock.mock.calls[0][1]!;
      expect(init.method).toBe(method);
      expect("Authorization" in (init.headers as object)).toBe(authorized);
    },
  );

  it("sends a form unchanged, leaving its content type to the HTTP layer", async () => {
    const fetchMock = stubFetch({ status: 204 });
    const { call } = await fresh();
    const form = new FormData();
    form.append("positionId", "p1");

    await call("/api/cv-files", { form });

    const init = fetchMock.mock.calls[0][1]!;
    expect(init.body).toBe(form);
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ Accept: "application/json" });
  });

  it.each([
    { reply: { status: 204 }, result: undefined },
    { reply: { body: "" }, result: undefined },
    { reply: { body: '{"ok":true}' }, result: { ok: true } },
    { reply: { body: "pong" }, result: "pong" },
  ])("call answers $result for $reply", async ({ reply, result }) => {
    stubFetch(reply);
    const { call } = await fresh();
    expect(await call("/api/health")).toEqual(result);
  });

  it("turns an unreachable server into the network error", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn().mockRejectedValue(new TypeError("Failed to fetch")),
    );
    const { call, ApiError } = await fresh();

    const failure = call("/api/state");

    await expect(failure).rejects.toBeInstanceOf(ApiError);
    await expect(failure).rejects.toMatchObject({
      status: 0,
      code: "network",
      message: `No se pudo conectar con el servidor (${ORIGIN}). Revisa tu conexión a internet e inténtalo de nuevo.`,
    });
  });

  it("lets a cancellation through unchanged", async () => {
    const abort = new DOMException("aborted", "AbortError");
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(abort));
    const { call } = await fresh();
    await expect(call("/api/health")).rejects.toBe(abort);
  });
});

describe("error mapping", () => {
  const conflict = {
    message: "El CV ya existe",
    code: "deleted_before",
    existing: { id: "f1" },
  };
  const validation = [
    { msg: "Correo inválido", loc: ["email"] },
    { msg: "Otro" },
  ];

  it.each([
    [
      401,
      "",
      "Tu sesión venció o no es válida. Vuelve a ingresar.",
      undefined,
      undefined,
    ],
    [
      403,
      "",
      "No tienes permiso para realizar esta acción.",
      undefined,
      undefined,
    ],
    [
      404,
      "",
      "No se encontró el recurso solicitado en el servidor.",
      undefined,
      undefined,
    ],
    [
      429,
      "",
      "Se alcanzó el límite de uso de la IA. Intenta más tarde.",
      undefined,
      undefined,
    ],
    [
      503,
      "<html>caído</html>",
      "El servicio no está disponible en este momento.",
      undefined,
      undefined,
    ],
    [
      500,
      "<html>fallo</html>",
      "Error interno del servidor (500).",
      undefined,
      undefined,
    ],
    [
      502,
      "<html>proxy</html>",
      "Error interno del servidor (502).",
      undefined,
      undefined,
    ],
    [400, "", "Error 400 del servidor.", undefined, undefined],
    [418, "null", "Error 418 del servidor.", undefined, undefined],
    [
      400,
      '{"detail":"Puesto sin nombre"}',
      "Puesto sin nombre",
      undefined,
      "Puesto sin nombre",
    ],
    [400, '"Texto suelto"', "Texto suelto", undefined, "Texto suelto"],
    [
      422,
      JSON.stringify({ detail: validation }),
      "Correo inválido",
      "validation",
      validation,
    ],
    [
      422,
      JSON.stringify(validation),
      "Correo inválido",
      "validation",
      validation,
    ],
    [
      422,
      '{"detail":[{"loc":["x"]}]}',
      "Error 422 del servidor.",
      "validation",
      [{ loc: ["x"] }],
    ],
    [
      409,
      JSON.stringify({ detail: conflict }),
      "El CV ya existe",
      "deleted_before",
      conflict,
    ],
    [
      409,
      JSON.stringify(conflict),
      "El CV ya existe",
      "deleted_before",
      conflict,
    ],
    [
      400,
      '{"detail":{"msg":"Falta el archivo","code":"missing"}}',
      "Falta el archivo",
      "missing",
      { msg: "Falta el archivo", code: "missing" },
    ],
    [
      404,
      '{"detail":{}}',
      "No se encontró el recurso solicitado en el servidor.",
      undefined,
      {},
    ],
    [500, '{"detail":[]}', "Error interno del servidor (500).", undefined, []],
  ])("%i %s → %j (%s)", async (status, body, message, code, detail) => {
    stubFetch({ status, body });
    const { call, ApiError } = await fresh();

    const error = await call("/api/x").catch((reason: unknown) => reason);

    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ message, status });
    expect((error as { code?: string }).code).toBe(code);
    expect((error as { detail?: unknown }).detail).toEqual(detail);
  });

  it.each([
    { path: "/api/state", token: "abc", fires: 1 },
    { path: "/api/auth/me", token: "abc", fires: 1 },
    { path: "/api/state", token: null, fires: 0 },
    { path: "/api/auth/login", token: "abc", fires: 0 },
    { path: "/api/auth/register", token: "abc", fires: 0 },
  ])(
    "a 401 on $path with token $token fires the broadcast $fires time(s)",
    async ({ path, token, fires }) => {
      stubFetch({ status: 401, body: '{"detail":"Credenciales inválidas"}' });
      const { call, onUnauthorized } = await fresh(token);
      const listener = vi.fn();
      onUnauthorized(listener);

      await expect(call(path)).rejects.toThrow("Credenciales inválidas");
      await expect(call(path)).rejects.toThrow();

      expect(listener).toHaveBeenCalledTimes(fires);
      if (fires) expect(listener).toHaveBeenCalledWith(undefined);
    },
  );

  it.each([
    { error: "texto", text: "texto", code: undefined },
    { error: 42, text: "Ocurrió un error inesperado.", code: undefined },
    { error: new Error("Disco lleno"), text: "Disco lleno", code: undefined },
  ])("error text of $error", async ({ error, text, code }) => {
    const { errorText, errorCode } = await fresh();
    expect(errorText(error)).toBe(text);
    expect(errorCode(error)).toBe(code);
  });

  it("finds the code inside an object detail", async () => {
    const { ApiError, errorCode } = await fresh();
    expect(
      errorCode(new ApiError("x", 409, undefined, { code: "duplicate" })),
    ).toBe("duplicate");
    expect(
      errorCode(new ApiError("x", 409, "network", { code: "duplicate" })),
    ).toBe("network");
  });
});

describe("file names", () => {
  it.each([
    [null, null],
    ["attachment", null],
    ['attachment; filename="Informe.doc"', "Informe.doc"],
    ["attachment; filename = reporte.csv ; size=3", "reporte.csv"],
    [
      "attachment; filename*=UTF-8''Evaluaci%C3%B3n%20Pe%C3%B1a.doc",
      "Evaluación Peña.doc",
    ],
    ["attachment; filename*=utf-8''\"Bit%C3%A1cora.csv\"", "Bitácora.csv"],
    [
      "attachment; filename=\"plain.doc\"; filename*=UTF-8''Ni%C3%B1o.doc",
      "Niño.doc",
    ],
    [
      "attachment; filename*=UTF-8''roto%E0%A4.doc; filename=\"respaldo.json\"",
      "respaldo.json",
    ],
    ["attachment; filename*=UTF-8''roto%E0%A4.doc", null],
    ["attachment; filename*=ISO-8859-1''x.doc", null],
  ])("Content-Disposition %j gives %j", async (header, name) => {
    const { fileNameFromContentDisposition } = await fresh();
    expect(fileNameFromContentDisposition(header)).toBe(name);
  });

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
  const report = {
    body: "contenido",
    headers: {
      "Content-Disposition":
        "attachment; filename*=UTF-8''Informe%20Ejecutivo.doc",
    },
  };

  it("on the desktop asks where first, then saves the bytes there", async () => {
    const fetchMock = stubFetch(report);
    const fake = installFakeBridge({
      "dialog.save": () => "C:\\Docs\\Informe ñ.doc",
      save_file: () => null,
    });
    const { saveWithNotice, attachToastSink } = await fresh("abc");
    const toasts: { text: string; kind: string }[] = [];
    attachToastSink((toast) => toasts.push(toast));

    await saveWithNotice("/api/reports/admin-doc", "Informe_Ejecutivo.doc");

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
    expect(fetchMock).toHaveBeenCalledOnce();
    expect(toasts).toMatchObject([
      { text: "Guardado en C:\\Docs\\Informe ñ.doc", kind: "ok" },
    ]);
  });

  it("makes no request and shows nothing when the dialog is cancelled", async () => {
    const fetchMock = stubFetch(report);
    installFakeBridge({ "dialog.save": () => null });
    const { saveWithNotice, attachToastSink } = await fresh();
    const sink = vi.fn();
    attachToastSink(sink);

    await saveWithNotice("/api/reports/admin-doc", "Informe_Ejecutivo.doc");

    expect(fetchMock).not.toHaveBeenCalled();
    expect(sink).not.toHaveBeenCalled();
  });

  it("in the browser downloads under the server's file name", async () => {
    stubFetch(report);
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
    const { downloadAndSave } = await fresh();

    expect(
      await downloadAndSave("/api/reports/admin-doc", "Informe_Ejecutivo.doc"),
    ).toBe("Informe Ejecutivo.doc");
    expect(clicked).toEqual(["Informe Ejecutivo.doc"]);
    expect(document.querySelector("a")).toBeNull();
  });

  it("reports a failure as an error toast", async () => {
    stubFetch({ status: 403 });
    const { saveWithNotice, attachToastSink } = await fresh();
    const sink = vi.fn();
    attachToastSink(sink);

    await saveWithNotice("/api/reports/admin-doc", "x.doc");

    expect(sink).toHaveBeenCalledWith(
      expect.objectContaining({
        kind: "error",
        text: "No tienes permiso para realizar esta acción.",
      }),
    );
  });

  it("opens a server file through a temporary copy on the desktop", async () => {
    stubFetch({ body: "pdf" });
    const fake = installFakeBridge({
      open_temp_file: () => "/tmp/trevanto/cv.pdf",
    });
    const { openServerFile } = await fresh();

    await openServerFile("/api/cv-files/f1/download", "CV Ñuñez.pdf");

    expect(
      fake.calls.find((c) => c.command === "open_temp_file")?.headers,
    ).toEqual({
      "x-file-name": encodeURIComponent("CV Ñuñez.pdf"),
    });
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
