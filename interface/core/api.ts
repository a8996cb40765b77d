import {
  hasBridge,
  openDialog,
  openPath,
  openTempFile,
  readFileBytes,
  saveDialog,
  saveFile,
} from "./host";
import { showToast } from "./kit/toast";
import { fireUnauthorized, getToken } from "./session";
import { loadSettings } from "./settings";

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
  signal?: AbortSignal;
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
  const sendsToken =
    token !== null && !SIGN_IN_PATHS.some((prefix) => path.startsWith(prefix));
  if (sendsToken) headers.Authorization = `Bearer ${token}`;

  let body: BodyInit | undefined;
  if (options.form) {
    body = options.form;
  } else if (options.json !== undefined) {
    body = JSON.stringify(options.json);
    headers["Content-Type"] = "application/json";
  }

  const url = apiBaseUrl + (path.startsWith("/") ? path : `/${path}`);
  let response: Response;
  try {
    response = await fetch(url, {
      method: options.method ?? (body === undefined ? "GET" : "POST"),
      headers,
      body,
      signal: options.signal,
    });
  } catch (reason) {
    if (isCancellation(reason)) throw reason;
    throw new ApiError(
      `No se pudo conectar con el servidor (${apiBaseUrl}). Revisa tu conexión a internet e inténtalo de nuevo.`,
      0,
      "network",
    );
  }

  if (response.ok) return response;
  const error = await errorFromResponse(response);
  if (response.status === 401 && sendsToken) fireUnauthorized();
  throw error;
}

/** Answers the parsed JSON, the plain text, or undefined for no body. */
export async function call<T = unknown>(
  path: string,
  options?: RequestOptions,
): Promise<T> {
  const response = await request(path, options);
  if (response.status === 204) return undefined as T;
  const text = await response.text();
  if (!text) return undefined as T;
  try {
    return JSON.parse(text) as T;
  } catch {
    return text as T;
  }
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

export interface FetchedFile {
  bytes: Uint8Array;
  fileName: string | null;
}

export async function fetchFile(path: string): Promise<FetchedFile> {
  const response = await request(path);
  const bytes = new Uint8Array(await response.arrayBuffer());
  const fileName = fileNameFromContentDisposition(
    response.headers.get("Content-Disposition"),
  );
  return { bytes, fileName };
}

const MIME_TYPES: Record<string, string> = {
  pdf: "application/pdf",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  txt: "text/plain",
  rtf: "application/rtf",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  json: "application/json",
};

export function mimeTypeOf(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const extension = dot < 0 ? "" : fileName.slice(dot + 1).toLowerCase();
  return MIME_TYPES[extension] ?? "application/octet-stream";
}

function blobOf(bytes: Uint8Array, type: string): Blob {
  return new Blob([bytes as Uint8Array<ArrayBuffer>], { type });
}

function browserDownload(bytes: Uint8Array, name: string): void {
  const address = URL.createObjectURL(blobOf(bytes, mimeTypeOf(name)));
  const link = document.createElement("a");
  link.href = address;
  link.download = name;
  link.style.display = "none";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), 5000);
}

/**
 * Desktop: asks where to save, then fetches; answers the chosen path, or null
 * when the dialog was cancelled. Browser: downloads under the server's name.
 */
export async function downloadAndSave(
  path: string,
  suggestedName: string,
): Promise<string | null> {
  if (hasBridge()) {
    const chosen = await saveDialog({ defaultPath: suggestedName });
    if (!chosen) return null;
    const { bytes } = await fetchFile(path);
    await saveFile(chosen, bytes);
    return chosen;
  }
  const { bytes, fileName } = await fetchFile(path);
  const name = fileName || suggestedName;
  browserDownload(bytes, name);
  return name;
}

export async function saveWithNotice(
  path: string,
  suggestedName: string,
): Promise<void> {
  try {
    const saved = await downloadAndSave(path, suggestedName);
    if (saved === null) return;
    showToast(`Guardado en ${saved}`, "ok", {
      label: "Abrir",
      run: () => {
        openLocalPath(saved).catch((error: unknown) =>
          showToast(errorText(error), "error"),
        );
      },
    });
  } catch (error) {
    showToast(errorText(error), "error");
  }
}

export async function openServerFile(
  path: string,
  fallbackName: string,
): Promise<void> {
  const { bytes, fileName } = await fetchFile(path);
  const name = fileName || fallbackName;
  if (hasBridge()) {
    await openTempFile(name, bytes);
    return;
  }
  const address = URL.createObjectURL(blobOf(bytes, mimeTypeOf(name)));
  window.open(address, "_blank");
  // The new window needs the address while it loads.
  setTimeout(() => URL.revokeObjectURL(address), 60_000);
}

/** A browser cannot open paths of the computer, so there it does nothing. */
export async function openLocalPath(path: string): Promise<void> {
  if (hasBridge()) await openPath(path);
}

export function readLocalFile(path: string): Promise<Uint8Array> {
  return readFileBytes(path);
}

export function fileNameOfPath(path: string): string {
  const last = path.split(/[\\/]/).pop() ?? "";
  return last || path;
}

export async function localFileAsUpload(path: string): Promise<File> {
  const bytes = await readLocalFile(path);
  const name = fileNameOfPath(path);
  return new File([bytes as Uint8Array<ArrayBuffer>], name, {
    type: mimeTypeOf(name),
  });
}

export async function chooseFiles(
  filterName: string,
  extensions: string[],
  multiple = false,
): Promise<string[]> {
  const chosen = await openDialog({
    multiple,
    filters: [{ name: filterName, extensions }],
  });
  if (chosen === null) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}
