import type { Snapshot, StateDelta } from "../contract";
import { certificateProblem, type ServerFile } from "../host";
import { fireUnauthorized, getToken } from "../session";
import { loadSettings } from "../settings";

/** The one error of server calls; `status` is 0 when nothing answered. */
export class ApiError extends Error {
  readonly status: number;
  readonly code?: string;
  readonly detail?: unknown;

  constructor(
    message: string,
    status: number,
    code?: string,
    detail?: unknown,
  ) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.code = code;
    this.detail = detail;
  }
}

export interface RequestOptions {
  method?: "GET" | "POST" | "PATCH" | "PUT" | "DELETE";
  json?: unknown;
  form?: FormData;
  // Sent as it is, under its own type (e.g. a zip archive).
  blob?: Blob;
  signal?: AbortSignal;
  /**
   * Makes the call a revalidating read: it bypasses the browser's cache,
   * which would otherwise answer a 304 with its own stored copy, and with
   * an ETag sends it as If-None-Match and takes a 304 as an answer.
   */
  revalidate?: { etag: string | null };
  /**
   * Sends this token instead of the stored one; a 401 to it does not end
   * the session (it is not the session in use).
   */
  bearer?: string;
}

const STATUS_MESSAGES: Record<number, string> = {
  401: "Tu sesión venció o no es válida. Vuelve a ingresar.",
  403: "No tienes permiso para realizar esta acción.",
  404: "No se encontró el recurso solicitado en el servidor.",
  429: "Se alcanzó el límite de uso de la IA. Intenta más tarde.",
  503: "El servicio no está disponible en este momento.",
};

function statusMessage(status: number): string {
  return (
    STATUS_MESSAGES[status] ??
    (status >= 500
      ? `Error interno del servidor (${status}).`
      : `Error ${status} del servidor.`)
  );
}

const SIGN_IN_PATHS = ["/api/auth/login", "/api/auth/register"];

/** What the client needs of the snapshot in hand to take deltas. */
export interface HeldState {
  /** The stateVersion of the snapshot in hand; null without one. */
  version(): number | null;
  /** The whole snapshot a changing call's `stateDelta` makes of it. */
  expand(delta: StateDelta): Promise<Snapshot>;
}

let heldState: HeldState | null = null;

/**
 * Makes every changing call name the version of `held`'s snapshot, so the
 * server answers what changed instead of the whole snapshot; answers the
 * undoing. One at a time: the open shell's.
 */
export function holdState(held: HeldState): () => void {
  heldState = held;
  return () => {
    if (heldState === held) heldState = null;
  };
}

const SINCE_HEADER = "X-Trevanto-Since";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function asText(value: unknown): string | undefined {
  if (typeof value === "string" && value !== "") return value;
  if (typeof value === "number") return String(value);
  return undefined;
}

/** Reads whichever of the server's error shapes the body holds. */
function errorFromBody(status: number, body: unknown): ApiError {
  const fallback = statusMessage(status);
  const part = isRecord(body) && body.detail !== undefined ? body.detail : body;
  if (typeof part === "string" && part !== "") {
    return new ApiError(part, status, undefined, part);
  }
  if (Array.isArray(part) && part.length > 0) {
    const first: unknown = part[0];
    const message = isRecord(first) ? asText(first.msg) : undefined;
    return new ApiError(message ?? fallback, status, "validation", part);
  }
  if (isRecord(part) || Array.isArray(part)) {
    const fields: Record<string, unknown> = isRecord(part) ? part : {};
    const message = asText(fields.message) ?? asText(fields.msg) ?? fallback;
    return new ApiError(message, status, asText(fields.code), part);
  }
  return new ApiError(fallback, status);
}

async function errorFromResponse(response: Response): Promise<ApiError> {
  let body: unknown;
  try {
    const text = await response.text();
    body = text ? JSON.parse(text) : undefined;
  } catch {
    body = undefined;
  }
  return errorFromBody(response.status, body);
}

function isCancellation(reason: unknown): boolean {
  return reason instanceof DOMException && reason.name === "AbortError";
}

function bodyOf(
  options: RequestOptions,
  headers: Record<string, string>,
): BodyInit | undefined {
  if (options.form) return options.form;
  if (options.blob) {
    headers["Content-Type"] = options.blob.type || "application/octet-stream";
    return options.blob;
  }
  if (options.json === undefined) return undefined;
  headers["Content-Type"] = "application/json";
  return JSON.stringify(options.json);
}

function requestInit(
  options: RequestOptions,
  headers: Record<string, string>,
): RequestInit {
  const body = bodyOf(options, headers);
  const init: RequestInit = {
    method: options.method ?? (body === undefined ? "GET" : "POST"),
    headers,
    body,
    signal: options.signal,
  };
  if (!options.revalidate) return init;
  const { etag } = options.revalidate;
  if (etag !== null) headers["If-None-Match"] = etag;
  return { ...init, cache: "no-store" };
}

async function send(
  url: string,
  init: RequestInit,
  apiBaseUrl: string,
): Promise<Response> {
  try {
    return await fetch(url, init);
  } catch (reason) {
    if (isCancellation(reason)) throw reason;
    const certificate = await certificateProblem();
    if (certificate) throw new ApiError(certificate, 0, "certificate");
    throw new ApiError(
      `No se pudo conectar con el servidor (${apiBaseUrl}). Revisa tu conexión a internet e inténtalo de nuevo.`,
      0,
      "network",
    );
  }
}

/**
 * Sends one call to the recruitment server with the usual headers and token.
 * Fails with ApiError; a 401 to a call that carried a token ends the session.
 */
export async function request(
  path: string,
  options: RequestOptions = {},
): Promise<Response> {
  const [{ apiBaseUrl }, token] = await Promise.all([
    loadSettings(),
    getToken(),
  ]);
  const headers: Record<string, string> = { Accept: "application/json" };
  const signsIn = SIGN_IN_PATHS.some((prefix) => path.startsWith(prefix));
  const sendsToken = token !== null && !signsIn;
  if (options.bearer) headers.Authorization = `Bearer ${options.bearer}`;
  else if (sendsToken) headers.Authorization = `Bearer ${token}`;
  const since = signsIn || options.bearer ? null : changeSince(options);
  if (since !== null) headers[SINCE_HEADER] = String(since);
  const url = apiBaseUrl + (path.startsWith("/") ? path : `/${path}`);
  const response = await send(url, requestInit(options, headers), apiBaseUrl);

  if (response.ok) return response;
  if (response.status === 304 && options.revalidate) return response;
  const error = await errorFromResponse(response);
  if (response.status === 401 && sendsToken && !options.bearer) {
    fireUnauthorized();
  }
  throw error;
}

function isChange(options: RequestOptions): boolean {
  const method = options.method ?? (hasBody(options) ? "POST" : "GET");
  return method !== "GET";
}

const hasBody = (options: RequestOptions) =>
  options.form !== undefined ||
  options.blob !== undefined ||
  options.json !== undefined;

function changeSince(options: RequestOptions): number | null {
  return heldState && isChange(options) ? heldState.version() : null;
}

// An answer's `stateDelta` becomes the `state` it stands for, so a caller
// reads the whole snapshot whichever the server sent.
async function withState(value: unknown): Promise<unknown> {
  if (!isRecord(value) || !isRecord(value.stateDelta) || !heldState) {
    return value;
  }
  if (value.state !== undefined) return value;
  const delta = value.stateDelta as unknown as StateDelta;
  return { ...value, state: await heldState.expand(delta) };
}

/**
 * Answers the parsed JSON, the plain text, or undefined for no body. A
 * changing call's `stateDelta` comes with the `state` it makes.
 */
export async function call<T = unknown>(
  path: string,
  options: RequestOptions = {},
): Promise<T> {
  const response = await request(path, options);
  if (response.status === 204) return undefined as T;
  const text = await response.text();
  if (!text) return undefined as T;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return text as T;
  }
  return (isChange(options) ? await withState(value) : value) as T;
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return "Ocurrió un error inesperado.";
}

export function errorCode(error: unknown): string | undefined {
  if (!(error instanceof ApiError)) return undefined;
  if (error.code !== undefined) return error.code;
  return isRecord(error.detail) ? asText(error.detail.code) : undefined;
}

export function fileNameFromContentDisposition(
  header: string | null | undefined,
): string | null {
  if (!header) return null;
  const extended = /filename\*\s*=\s*(?:UTF-8|utf-8)''([^;]*)/.exec(header);
  if (extended) {
    const value = extended[1].trim().replace(/^"/, "").replace(/"$/, "");
    try {
      return decodeURIComponent(value);
    } catch {
      // A malformed extended name leaves the plain one to answer.
    }
  }
  const plain = /filename\s*=\s*"?([^";]*)/.exec(header);
  return plain ? plain[1].trim() : null;
}

/** A GET of a file the server makes; the name is the one it gave, if any. */
export async function fetchFile(path: string): Promise<ServerFile> {
  const response = await request(path);
  const bytes = new Uint8Array(await response.arrayBuffer());
  const fileName = fileNameFromContentDisposition(
    response.headers.get("Content-Disposition"),
  );
  return { bytes, fileName };
}
