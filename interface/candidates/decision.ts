// The human decision's rules, apart from what draws them: the moves the
// transition table allows, the requirement a hire covers, and the body of
// the decision call.
import type { DecisionInput } from "../core/api";
import type { Candidate, Decision, Id, JobNeed } from "../core/contract";
import { verdictDecision } from "./status";

/** The decisions offered from each one, in the order they are shown. */
export const TRANSITIONS: Readonly<Record<Decision, readonly Decision[]>> = {
  "Pendiente de revisión": ["Aprobado", "Rechazado"],
  Aprobado: ["Contratado", "Rechazado"],
  Rechazado: ["Aprobado"],
  Contratado: ["Aprobado", "Rechazado"],
};

export const ACTION_LABELS: Readonly<Record<Decision, string>> = {
  "Pendiente de revisión": "",
  Aprobado: "Aprobar",
  Rechazado: "Rechazar",
  Contratado: "Contratar",
};

export const CRITERION_WEIGHTS = ["Prioritario", "Importante", "Deseable"];
export const DEFAULT_WEIGHT = "Importante";

export function offeredDecisions(current: string): readonly Decision[] {
  return Object.hasOwn(TRANSITIONS, current)
    ? TRANSITIONS[current as Decision]
    : [];
}

type Placed = Pick<Candidate, "positionId" | "requirementId">;

export function openRequirementsOfPosition(
  jobNeeds: JobNeed[],
  positionId: Id,
): JobNeed[] {
  return jobNeeds.filter(
    (need) => need.positionId === positionId && need.status === "Abierto",
  );
}

/**
 * The application's own requirement while it still has a place to fill;
 * null when it has none or it was covered or cancelled since.
 */
export function ownOpenRequirement(
  application: Placed,
  jobNeeds: JobNeed[],
): Id | null {
  const own = jobNeeds.find((need) => need.id === application.requirementId);
  return own && own.status === "Abierto" && own.filledCount < own.vacancies
    ? own.id
    : null;
}

/** A hire is offered and it needs a requirement chosen for it. */
export function needsHireChoice(
  application: Placed & Pick<Candidate, "decision">,
  jobNeeds: JobNeed[],
): boolean {
  return (
    offeredDecisions(application.decision).includes("Contratado") &&
    ownOpenRequirement(application, jobNeeds) === null
  );
}

/** The decision the AI's verdict agrees with, and whether it can be taken. */
export function agreedDecision(
  application: Pick<Candidate, "aiVerdict" | "decision">,
): { decision: Decision | null; offered: boolean } {
  const decision = verdictDecision(application.aiVerdict);
  return {
    decision,
    offered:
      decision !== null &&
      offeredDecisions(application.decision).includes(decision),
  };
}

export function agreeLabel(decision: Decision | null): string {
  return decision
    ? `De acuerdo con la IA (${ACTION_LABELS[decision]})`
    : "De acuerdo con la IA";
}

/** Empty is no score; any number is held within 0–100. */
export function scoreOf(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  if (Number.isNaN(value)) return null;
  return Math.min(100, Math.max(0, value));
}

/** What the recruiter typed in the decision box. */
export interface DecisionForm {
  score: string;
  notes: string;
  hireRequirementId: Id | null;
  teach: boolean;
  title: string;
  rule: string;
  weight: string;
  correction: boolean;
  wrongAssumption: string;
}

/** The decision box as it opens for the application. */
export function formFor(
  application: Pick<Candidate, "managerScore" | "managerNotes" | "requirementId">,
  weight: string,
): DecisionForm {
  return {
    score:
      application.managerScore === null ? "" : String(application.managerScore),
    notes: application.managerNotes ?? "",
    hireRequirementId: application.requirementId,
    teach: false,
    title: "",
    rule: "",
    weight,
    correction: false,
    wrongAssumption: "",
  };
}

/** Why the table does not offer the move, in the server's words; null when it does. */
export function refusedMove(current: string, wanted: Decision): string | null {
  return offeredDecisions(current).includes(wanted)
    ? null
    : `No se puede pasar de «${current}» a «${wanted}».`;
}

/** The decision call's body for `decision`, or why it cannot be sent. */
export function decisionRequest(
  decision: Decision,
  application: Placed,
  jobNeeds: JobNeed[],
  form: DecisionForm,
): { error: string } | { input: DecisionInput } {
  const open = openRequirementsOfPosition(jobNeeds, application.positionId);
  const chosen = open.some((need) => need.id === form.hireRequirementId)
    ? form.hireRequirementId
    : null;
  const usable = ownOpenRequirement(application, jobNeeds);
  const requirementId =
    decision === "Contratado"
      ? (usable ?? chosen)
      : (application.requirementId ?? chosen);
  if (decision === "Contratado" && requirementId === null)
    return { error: "Para contratar, elige el requerimiento cuya plaza se cubre." };
  const title = form.title.trim();
  const rule = form.rule.trim();
  if (form.teach && (title === "" || rule === ""))
    return {
      error: "Para enseñar a la IA indica el título y la regla del criterio.",
    };
  const correction = form.teach && form.correction;
  return {
    input: {
      decision,
      managerScore: scoreOf(form.score),
      managerNotes: form.notes,
      requirementId,
      teachAi: form.teach,
      criterionTitle: form.teach ? title : null,
      criterionRule: form.teach ? rule : null,
      criterionWeight: form.weight,
      isCorrection: correction,
      wrongAiAssumption: correction ? form.wrongAssumption.trim() : null,
    },
  };
}
