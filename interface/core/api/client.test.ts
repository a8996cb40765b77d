import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";
import {
  installFakeServer,
  json,
  status,
  type Reply,
} from "../testing/fakeServer";

const answer = (reply: () => Reply) => installFakeServer({ "*": reply });

async function fresh(token: string | null = null) {
  vi.resetModules();
  if (token) localStorage.setItem("tv-token", token);
  const session = await import("../session");
  const client = await import("./client");
  return { ...client, ...session };
}

const ORIGIN = window.location.origin;

beforeEach(() => localStorage.clear());

describe("request", () => {
  it("sends JSON with the usual headers and the token", async () => {
    const server = answer(() => json({ state: {} }));
    const { call } = await fresh("abc");

    await call("api/candidates", { json: { fullName: "Ana" } });

    const [sent] = server.requests;
    expect(sent.url).toBe(`${ORIGIN}/api/candidates`);
    expect(sent).toMatchObject({
      method: "POST",
      body: { fullName: "Ana" },
      headers: {
        Accept: "application/json",
        Authorization: "Bearer abc",
        "Content-Type": "application/json",
      },
    });
    expect(sent.init.body).toBe('{"fullName":"Ana"}');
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
      const server = answer(() => status(204));
      const { call } = await fresh("abc");

      await call(path, options);

      const [sent] = server.requests;
      expect(sent.method).toBe(method);
      expect("Authorization" in sent.headers).toBe(authorized);
    },
  );

  it("sends a form unchanged, leaving its content type to the HTTP layer", async () => {
    const server = answer(() => status(204));
    const { call } = await fresh();
    const form = new FormData();
    form.append("positionId", "p1");

    await call("/api/cv-files", { form });

    const [sent] = server.requests;
    expect(sent.body).toBe(form);
    expect(sent.method).toBe("POST");
    expect(sent.headers).toEqual({ Accept: "application/json" });
  });

  it.each([
    { reply: () => status(204), result: undefined },
    { reply: () => status(200, ""), result: undefined },
    { reply: () => status(200, '{"ok":true}'), result: { ok: true } },
    { reply: () => status(200, "pong"), result: "pong" },
  ])("call answers $result", async ({ reply, result }) => {
    answer(reply);
    const { call } = await fresh();
    expect(await call("/api/health")).toEqual(result);
  });

  it("turns an unreachable server into the network error", async () => {
    answer(() => "down");
    const { call, ApiError } = await fresh();

    const failure = call("/api/state");

    await expect(failure).rejects.toBeInstanceOf(ApiError);
    await expect(failure).rejects.toMatchObject({
      status: 0,
      code: "network",
      message: `No se pudo conectar con el servidor (${ORIGIN}). Revisa tu conexión a internet e inténtalo de nuevo.`,
    });
  });

  it.each([
    {
      verdict: { tls: true, reached: true, trusted: false, problem: "lo firmó una autoridad que este equipo no reconoce" },
      code: "certificate",
      message:
        "Este equipo no confía en el certificado del servidor rrhh.minera.pe:8443: lo firmó una autoridad que este equipo no reconoce. Pide al área de sistemas que instale en este equipo el certificado de la empresa.",
    },
    {
      verdict: { tls: true, reached: false, trusted: false, problem: "" },
      code: "network",
      message:
        "No se pudo conectar con el servidor (https://rrhh.minera.pe:8443). Revisa tu conexión a internet e inténtalo de nuevo.",
    },
    {
      verdict: { tls: true, reached: true, trusted: true, problem: "" },
      code: "network",
      message:
        "No se pudo conectar con el servidor (https://rrhh.minera.pe:8443). Revisa tu conexión a internet e inténtalo de nuevo.",
    },
  ])(
    "in the window, an unreachable server is told apart from an untrusted certificate ($code)",
    async ({ verdict, code, message }) => {
      answer(() => "down");
      const bridge = installFakeBridge(
        { server_certificate: () => verdict },
        {},
        "https://rrhh.minera.pe:8443",
      );
      const { call } = await fresh();

      await expect(call("/api/auth/login", { json: {} })).rejects.toMatchObject({
        status: 0,
        code,
        message,
      });
      expect(bridge.commands("server_certificate")).toHaveLength(1);
    },
  );

  it("lets a cancellation through unchanged", async () => {
    const abort = new DOMException("aborted", "AbortError");
    answer(() => {
      throw abort;
    });
    const { call } = await fresh();
    await expect(call("/api/health")).rejects.toBe(abort);
  });
});

describe("revalidating read", () => {
  it.each([
    { etag: null, sent: undefined },
    { etag: '"v7"', sent: '"v7"' },
  ])(
    "with ETag $etag bypasses the browser's cache and sends If-None-Match $sent",
    async ({ etag, sent }) => {
      const server = answer(() => json({}));
      const { request } = await fresh();

      await request("/api/state", { revalidate: { etag } });

      const [made] = server.requests;
      expect(made.init.cache).toBe("no-store");
      expect(made.headers["If-None-Match"]).toBe(sent);
    },
  );

  it.each([
    { revalidate: { etag: '"v7"' }, passes: true },
    { revalidate: undefined, passes: false },
  ])(
    "a 304 comes back as the response: $passes",
    async ({ revalidate, passes }) => {
      answer(() => status(304));
      const { request } = await fresh();

      const outcome = request("/api/state", { revalidate });

      if (passes) await expect(outcome).resolves.toHaveProperty("status", 304);
      else await expect(outcome).rejects.toThrow("Error 304 del servidor.");
    },
  );

  it("a plain call leaves the browser's cache alone", async () => {
    const server = answer(() => json({}));
    const { call } = await fresh();

    await call("/api/users");

    expect(server.requests[0].init.cache).toBeUndefined();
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
  ])("%i %s → %j (%s)", async (httpStatus, body, message, code, detail) => {
    answer(() => status(httpStatus, body));
    const { call, ApiError } = await fresh();

    const error = await call("/api/x").catch((reason: unknown) => reason);

    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ message, status: httpStatus });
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
      answer(() => json({ detail: "Credenciales inválidas" }, 401));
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
});
