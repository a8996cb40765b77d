// The rules of the CV upload dialog, apart from what it draws: which files
// it takes, how positions, sources and requirements are offered and chosen,
// and how each server answer reads on a file's row.
import { ApiError, errorCode, errorText } from "../core/api";
import type { Id, JobBoard, JobNeed, Position } from "../core/contract";
import { formatDateTime } from "../core/kit";

export const CV_EXTENSIONS = ["pdf", "docx", "txt", "rtf"];
export const CV_MAX_BYTES = 15 * 1024 * 1024;

export type UploadRowStatus =
  "pendiente" | "subiendo" | "creado" | "repetido" | "eliminado" | "error";

export interface UploadRow {
  key: string;
  path: string;
  name: string;
  status: UploadRowStatus;
  message: string;
}

export const REFUSED_FORMAT = "Formato no admitido (solo PDF, DOCX, TXT o RTF)";
export const TOO_LARGE = "El archivo supera el máximo de 15 MB";

function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

export function isAcceptedCv(name: string): boolean {
  return CV_EXTENSIONS.includes(extensionOf(name));
}

/**
 * The list after a choice: each file not listed yet joins at the end,
 * pending, or refused at once when its format is not a CV's.
 */
export function addChosen(
  rows: UploadRow[],
  chosen: { key: string; path: string; name: string }[],
): UploadRow[] {
  const next = [...rows];
  for (const { key, path, name } of chosen) {
    if (next.some((row) => row.key === key)) continue;
    next.push(
      isAcceptedCv(name)
        ? { key, path, name, status: "pendiente", message: "" }
        : { key, path, name, status: "error", message: REFUSED_FORMAT },
    );
  }
  return next;
}

const collator = new Intl.Collator("es");

export function positionLabel(position: Position): string {
  const base = position.area
    ? `${position.name} — ${position.area}`
    : position.name;
  const open = position.openRequirementsCount;
  if (open === 1) return `${base} (${open} req. abierto)`;
  if (open > 1) return `${base} (${open} req. abiertos)`;
  return base;
}

export function positionOptions(
  positions: Position[],
): { id: Id; label: string }[] {
  return positions
    .map((position) => ({ id: position.id, label: positionLabel(position) }))
    .sort((a, b) => collator.compare(a.label, b.label));
}

/** The active sources, and the one the caller named even if inactive. */
export function sourceOptions(
  boards: JobBoard[],
  initialSourceId: Id | null,
): JobBoard[] {
  return boards.filter(
    (board) => board.active || board.id === initialSourceId,
  );
}

export function openRequirementsOf(
  jobNeeds: JobNeed[],
  positionId: Id | null,
): JobNeed[] {
  if (!positionId) return [];
  return jobNeeds.filter(
    (need) => need.positionId === positionId && need.status === "Abierto",
  );
}

/** The only open one, else the current choice while still open, else none. */
export function requirementChoice(
  open: JobNeed[],
  current: Id | null,
): Id | null {
  if (open.length === 1) return open[0].id;
  return open.some((need) => need.id === current) ? current : null;
}

export function requirementLabel(need: JobNeed): string {
  return `${need.title} · ${need.filledCount}/${need.vacancies} plazas · ${need.urgency} · abierto el ${formatDateTime(need.openedAt)}`;
}

/** Why the run cannot start, or null when it can. */
export function uploadProblem(
  positionId: Id | null,
  sourceId: Id | null,
  open: JobNeed[],
  requirementId: Id | null,
): string | null {
  if (!positionId) return "Elige el puesto al que postulan estos CV.";
  if (!sourceId) return "Elige la fuente de donde vienen los CV.";
  if (open.length > 1 && !requirementId)
    return "Este puesto tiene varios requerimientos abiertos: elige uno.";
  return null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function textOf(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

/** What a refusal says about the CV already known, from its detail. */
export function existingRecordText(detail: unknown): string {
  if (!isRecord(detail)) return "";
  const message = textOf(detail.message);
  const existing = isRecord(detail.existing) ? detail.existing : null;
  if (existing && (existing.uploadedBy || existing.uploadedAt)) {
    const path = textOf(existing.path);
    return (
      `${message ?? "Ya existe"} — subido por ${textOf(existing.uploadedBy) ?? "—"} el ${formatDateTime(textOf(existing.uploadedAt))}` +
      (path ? ` (${path})` : "")
    );
  }
  if (existing && (existing.deletedBy || existing.deletedAt)) {
    return `${message ?? "Eliminado antes"} — eliminado por ${textOf(existing.deletedBy) ?? "—"} el ${formatDateTime(textOf(existing.deletedAt))}`;
  }
  return message ?? "";
}

/** The row's outcome for a failed upload or read. */
export function failedRow(
  error: unknown,
): Pick<UploadRow, "status" | "message"> {
  if (error instanceof ApiError && error.status === 409) {
    const message = existingRecordText(error.detail) || errorText(error);
    const status =
      errorCode(error) === "deleted_before" || errorCode(error) === "erased"
        ? "eliminado"
        : "repetido";
    return { status, message };
  }
  return { status: "error", message: errorText(error) };
}

export function rowLine({ status, message }: UploadRow): string {
  switch (status) {
    case "pendiente":
      return "Listo para subir";
    case "subiendo":
      return "Subiendo…";
    case "creado":
      return `Creado. ${message}`;
    case "repetido":
      return `Repetido: ${message || "ya existe en este puesto"}`;
    case "eliminado":
      return `Eliminado antes: ${message || "no se vuelve a importar"}`;
    case "error":
      return `Error: ${message}`;
  }
}

export const isProcessed = (row: UploadRow) =>
  row.status !== "pendiente" && row.status !== "subiendo";

export function isFinished(rows: UploadRow[], uploading: boolean): boolean {
  return (
    rows.length > 0 &&
    !uploading &&
    !rows.some((row) => row.status === "pendiente")
  );
}

export function summaryText(rows: UploadRow[]): string {
  const count = (status: UploadRowStatus) =>
    rows.filter((row) => row.status === status).length;
  return `${count("creado")} creados · ${count("repetido")} repetidos · ${count("eliminado")} eliminados antes · ${count("error")} con error. Los CV nuevos entran a la cola de la IA.`;
}

export function uploadButtonLabel(pending: number): string {
  if (pending === 0) return "Subir";
  return pending === 1 ? `Subir ${pending} archivo` : `Subir ${pending} archivos`;
}
