// The administration screens' rules, free of React and of the server, so
// each can be checked on its own.
import type {
  AiModel,
  BackupFile,
  Candidate,
  CurrentUser,
  User,
} from "../core/contract";
import type { AuditFilters } from "../core/api";
import type { BadgeTone } from "../core/kit";
import { compareEs } from "../core/text";

// Audit log.

export const AUDIT_PAGE_SIZE = 100;

export interface AuditFilterSet {
  userId: string;
  action: string;
  dateFrom: string;
  dateTo: string;
  q: string;
}

export const NO_AUDIT_FILTERS: AuditFilterSet = {
  userId: "",
  action: "",
  dateFrom: "",
  dateTo: "",
  q: "",
};

export const AUDIT_ACTION_GROUPS: readonly [string, string][] = [
  ["", "Todas las acciones"],
  ["auth.", "Ingresos y cuentas"],
  ["position.", "Organigrama (puestos)"],
  ["requirement.", "Requerimientos"],
  ["source.", "Fuentes"],
  ["cv.", "CV (subidas, movimientos, eliminaciones)"],
  ["person.", "Personas"],
  ["candidate.", "Postulaciones y decisiones"],
  ["criterion.", "Criterios de selección"],
  ["ai.", "Inteligencia artificial"],
  ["psych.", "Evaluaciones psicológicas"],
  ["test.", "Pruebas técnicas"],
  ["report.", "Informes descargados"],
  ["settings.", "Configuración"],
  ["datacenter.", "Centro de datos"],
  ["audit.", "Bitácora"],
];

const CALENDAR_DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * A local calendar day's first or last millisecond as a UTC instant; any
 * text that is not exactly YYYY-MM-DD is left out.
 */
export function dayBoundary(
  day: string,
  edge: "start" | "end",
): string | undefined {
  const parts = CALENDAR_DAY.exec(day.trim());
  if (!parts) return undefined;
  const [year, month, date] = parts.slice(1).map(Number);
  const instant =
    edge === "start"
      ? new Date(year, month - 1, date, 0, 0, 0, 0)
      : new Date(year, month - 1, date, 23, 59, 59, 999);
  return Number.isNaN(instant.getTime()) ? undefined : instant.toISOString();
}

/** What the server is asked for: the days as instants, the rest as typed. */
export function serverAuditFilters(filters: AuditFilterSet): AuditFilters {
  return {
    userId: filters.userId,
    action: filters.action,
    dateFrom: dayBoundary(filters.dateFrom, "start"),
    dateTo: dayBoundary(filters.dateTo, "end"),
    q: filters.q,
  };
}

/** A text of only spaces is not sent, but still counts as a filter. */
export function hasAuditFilter(filters: AuditFilterSet): boolean {
  return Object.values(filters).some((value) => value !== "");
}

export interface AuditPaging {
  from: number;
  to: number;
  hasPrevious: boolean;
  hasNext: boolean;
}

export function auditPaging(offset: number, total: number): AuditPaging {
  return {
    from: total === 0 ? 0 : offset + 1,
    to: Math.min(offset + AUDIT_PAGE_SIZE, total),
    hasPrevious: offset > 0,
    hasNext: offset + AUDIT_PAGE_SIZE < total,
  };
}

const ACTION_TONES: readonly [(action: string) => boolean, BadgeTone][] = [
  [containsAny("delete", "remove", "block", "reject", "failed"), "red"],
  [containsAny("create", "upload", "register", "hire", "approve"), "green"],
  [(action) => action.startsWith("ai."), "blue"],
  [(action) => action.startsWith("auth."), "neutral"],
  [containsAny("update", "move", "decision", "reclassify"), "amber"],
];

function containsAny(...words: string[]) {
  return (action: string) => words.some((word) => action.includes(word));
}

export function actionTone(action: string): BadgeTone {
  return ACTION_TONES.find(([test]) => test(action))?.[1] ?? "accent";
}

/** "Bitacora_2025-01-05.csv", the day in UTC. */
export function auditExportName(now: Date): string {
  return `Bitacora_${now.toISOString().slice(0, 10)}.csv`;
}

// Reports and data centre.

export const INVALID_BACKUP = "El archivo no es un respaldo válido de Trevanto";

/** The parsed backup, or null for anything that is not one. */
export function parseBackup(text: string): BackupFile | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text.replace(/^\uFEFF/, ""));
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed))
    return null;
  const { version, data } = parsed as Record<string, unknown>;
  if (version !== 1) return null;
  if (typeof data !== "object" || data === null) return null;
  return parsed as BackupFile;
}

/** What a chosen file holds: a JSON backup, or a complete backup's zip. */
export type ChosenBackup =
  | { kind: "json"; backup: BackupFile }
  | { kind: "zip"; archive: Blob };

const ZIP_SIGNATURE = [0x50, 0x4b, 0x03, 0x04];

/**
 * The local check before anything is sent: a zip archive by its signature
 * (the server checks each member), else a JSON backup; null for neither.
 */
export function readChosenBackup(bytes: Uint8Array): ChosenBackup | null {
  if (ZIP_SIGNATURE.every((byte, at) => bytes[at] === byte)) {
    return {
      kind: "zip",
      archive: new Blob([bytes as Uint8Array<ArrayBuffer>], {
        type: "application/zip",
      }),
    };
  }
  const backup = parseBackup(new TextDecoder("utf-8").decode(bytes));
  return backup ? { kind: "json", backup } : null;
}

/** The restore goes only on the exact word, case and all. */

/** The four best by overall score; equal scores keep snapshot order. */
export function topCandidates(
  candidates: readonly Candidate[],
  count = 4,
): Candidate[] {
  const score = (c: Candidate) => c.metricReport?.overallScore ?? 0;
  return [...candidates].sort((a, b) => score(b) - score(a)).slice(0, count);
}

export function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

const lastSavedFormat = new Intl.DateTimeFormat("es-CL", {
  day: "2-digit",
  month: "2-digit",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  second: "2-digit",
  hourCycle: "h23",
});

/** "05-01-2025, 07:03:09"; empty is "—", an unreadable time shows as sent. */
export function formatLastSaved(value: string | null | undefined): string {
  if (!value) return "—";
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  const part = (type: Intl.DateTimeFormatPartTypes) =>
    lastSavedFormat.formatToParts(date).find((p) => p.type === type)?.value;
  return `${part("day")}-${part("month")}-${part("year")}, ${part("hour")}:${part("minute")}:${part("second")}`;
}

// Settings: the connection test.

export interface HealthOutcome {
  kind: "success" | "error";
  text: string;
}

/** The notice for one health answer from `address`. */
export function healthOutcome(
  address: string,
  status: number,
  health: unknown,
): HealthOutcome {
  const body =
    typeof health === "object" && health !== null
      ? (health as Record<string, unknown>)
      : null;
  const ok = status >= 200 && status < 300 && body?.status === "ok";
  if (ok) {
    const database =
      typeof body?.database === "string" ? body.database : "ok";
    return {
      kind: "success",
      text: `Conexión correcta con ${address} (base de datos: ${database}).`,
    };
  }
  const suffix =
    body?.database === "error" ? ": la base de datos no responde" : "";
  return {
    kind: "error",
    text: `El servidor ${address} respondió con error (${status})${suffix}.`,
  };
}

// AI settings.

export function clampThreshold(value: number): number {
  if (!Number.isFinite(value)) return 50;
  return Math.min(95, Math.max(50, Math.round(value)));
}

/** A typed box value; empty or unreadable counts as 50. */
export function thresholdFromText(text: string): number {
  const value = Number.parseFloat(text);
  return Number.isNaN(value) ? 50 : clampThreshold(value);
}

export interface AiChoice {
  primary: string;
  fallback1: string;
  fallback2: string;
  threshold: number;
  enabled: boolean;
}

export interface AiSettingsBody {
  aiPreapproveThreshold: number;
  aiEnabled: boolean;
  aiModel?: string;
  aiFallbackModels?: string[];
}

/**
 * Models go only while the list is loaded, so a failed load keeps the
 * server's; an unlisted or repeated model is never sent.
 */
export function aiSettingsBody(
  choice: AiChoice,
  models: readonly AiModel[],
): AiSettingsBody {
  const body: AiSettingsBody = {
    aiPreapproveThreshold: choice.threshold,
    aiEnabled: choice.enabled,
  };
  if (models.length === 0) return body;
  const listed = new Set(models.map((model) => model.id));
  if (choice.primary && listed.has(choice.primary)) body.aiModel = choice.primary;
  const fallbacks: string[] = [];
  for (const id of [choice.fallback1, choice.fallback2]) {
    if (!id || !listed.has(id) || id === choice.primary) continue;
    if (!fallbacks.includes(id)) fallbacks.push(id);
  }
  body.aiFallbackModels = fallbacks;
  return body;
}

/** "Modelo · 128k" */
export function modelLabel(model: AiModel): string {
  if (model.contextLength === undefined || model.contextLength === null)
    return model.name;
  return `${model.name} · ${roundHalfUp(model.contextLength / 1000)}k`;
}

/** The models a picker lists: not left out, and matching the filter. */
export function pickerModels(
  models: readonly AiModel[],
  filter: string,
  current: string,
  leftOut: readonly string[],
): AiModel[] {
  const wanted = filter.trim().toLowerCase();
  return models.filter((model) => {
    if (leftOut.includes(model.id)) return false;
    if (model.id === current) return true;
    return (
      model.name.toLowerCase().includes(wanted) ||
      model.id.toLowerCase().includes(wanted)
    );
  });
}

// Wipe.

export function wipeAllowed(typed: string, busy: boolean): boolean {
  return typed.trim() === "BORRAR" && !busy;
}

export function wipeToast(
  counts: Record<string, number>,
  deletedFiles: number,
  demo: boolean,
): string {
  const records = Object.values(counts).reduce((sum, n) => sum + n, 0);
  return `Se borraron ${records} registros y ${deletedFiles} archivos de CV${
    demo ? ". Se cargaron de nuevo los datos de demostración." : "."
  }`;
}

/** After a restore: the people erased since the backup, erased again. */
export function reErasedLine(reErased: number | undefined): string {
  if (!reErased) return "";
  return reErased === 1
    ? " Se volvieron a eliminar los datos de 1 persona que había pedido su eliminación."
    : ` Se volvieron a eliminar los datos de ${reErased} personas que habían pedido su eliminación.`;
}

/** One person of the snapshot, with how many applications they hold. */
export interface PersonChoice {
  id: string;
  fullName: string;
  applications: number;
}

/** Every person behind the snapshot's applications, once, by name. */
export function personsOf(candidates: readonly Candidate[]): PersonChoice[] {
  const byId = new Map<string, PersonChoice>();
  for (const c of candidates) {
    const known = byId.get(c.personId);
    if (known) known.applications += 1;
    else byId.set(c.personId, { id: c.personId, fullName: c.fullName, applications: 1 });
  }
  return [...byId.values()].sort(
    (a, b) => compareEs(a.fullName, b.fullName) || compareEs(a.id, b.id),
  );
}

/** Why an administrator cannot change this account's rights, or null. */
export function accountLock(user: User, me: CurrentUser): string | null {
  return user.id === me.id
    ? "No puedes cambiar los permisos de tu propia cuenta."
    : null;
}

/** The invitation line shown once, when its code is made; `expires` as shown. */
export function newInvitationText(code: string, expires: string): string {
  return `Código de invitación: ${code} (vence el ${expires}). Compártelo ahora: no se volverá a mostrar.`;
}

/** The retention months as typed: a whole number from 0 to 120, else null. */
export function retentionFromText(text: string): number | null {
  if (!/^\s*\d{1,3}\s*$/.test(text)) return null;
  const months = Number(text);
  return months <= 120 ? months : null;
}
