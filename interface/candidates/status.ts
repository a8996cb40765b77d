import type { AiStatus, AiVerdict, Decision } from "../core/contract";
import { formatDate, formatShortDateTime } from "../core/kit";

/** The colour sets of a status label. */
export type StatusTone =
  "success" | "danger" | "warning" | "neutral" | "strongSuccess";

const DECISION_TONES: Record<Decision, StatusTone> = {
  "Pendiente de revisión": "warning",
  Aprobado: "success",
  Rechazado: "danger",
  Contratado: "strongSuccess",
};

const AI_STATUS_TONES: Record<AiStatus, StatusTone> = {
  "En cola": "warning",
  Procesando: "warning",
  Clasificado: "success",
  "Error IA": "danger",
  "Sin texto": "neutral",
  "Sin IA": "neutral",
};

interface VerdictInfo {
  label: string;
  tone: StatusTone;
  agreesWith: Decision | null;
}

const VERDICTS: Record<AiVerdict, VerdictInfo> = {
  "Pre-aprobado": {
    label: "Pre-aprobado por IA",
    tone: "success",
    agreesWith: "Aprobado",
  },
  "Pre-denegado": {
    label: "Pre-denegado por IA",
    tone: "danger",
    agreesWith: "Rechazado",
  },
};

const NO_VERDICT: VerdictInfo = {
  label: "Sin veredicto IA",
  tone: "neutral",
  agreesWith: null,
};

// The server may grow a value before this client knows it: such a value is
// shown as it came, in the neutral tone.
function lookUp<T>(table: Record<string, T>, value: unknown): T | undefined {
  return typeof value === "string" && Object.hasOwn(table, value)
    ? table[value]
    : undefined;
}

function verdictInfo(verdict: unknown): VerdictInfo {
  const byValue = lookUp(VERDICTS, verdict);
  if (byValue) return byValue;
  return (
    Object.values(VERDICTS).find((info) => info.label === verdict) ??
    NO_VERDICT
  );
}

export function decisionTone(decision: string): StatusTone {
  return lookUp(DECISION_TONES, decision) ?? "neutral";
}

export function aiStatusTone(status: string): StatusTone {
  return lookUp(AI_STATUS_TONES, status) ?? "neutral";
}

/** Takes the raw value or its shown label; absent means no verdict yet. */
export function verdictTone(verdict: string | null | undefined): StatusTone {
  return verdictInfo(verdict).tone;
}

export function verdictLabel(verdict: string | null | undefined): string {
  return verdictInfo(verdict).label;
}

/** The decision a verdict agrees with, or null without a verdict. */
export function verdictDecision(
  verdict: string | null | undefined,
): Decision | null {
  return verdictInfo(verdict).agreesWith;
}

/** When something about an application happened: "5/01/25, 07:03". */
export function candidateDateTime(value: string | null | undefined): string {
  return formatShortDateTime(value);
}

/** The day alone: "5/1/2025". */
export function candidateDate(value: string | null | undefined): string {
  return formatDate(value);
}
