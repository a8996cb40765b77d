import type {
  CandidateCreateAnswer,
  CvTextSearchAnswer,
  Decision,
  Id,
  RequeueAnswer,
  StateAnswer,
} from "../contract";
import type { ServerFile } from "../host";
import { call, fetchFile } from "./client";
import { queryOf, segment } from "./paths";

/** A candidate entered by hand, without a CV; members go in this order. */
export interface CandidateInput {
  fullName: string;
  career: string;
  positionId: Id;
  sourceId: Id;
  requirementId: Id | null;
  age: number | null;
  yearsWorked: number | null;
  originLocation: string;
  university: string;
  workHistorySummary: string;
  specifications: string[];
  email: string;
  phone: string;
  documentId: string;
  interviewNotes: string;
}

export function registerCandidate(
  input: CandidateInput,
): Promise<CandidateCreateAnswer> {
  return call("/api/candidates", { json: input });
}

/** Only the members given change; null clears one. */
export interface PersonPatch {
  firstNames?: string;
  lastNames?: string;
  fullName?: string;
  documentId?: string;
  email?: string;
  phone?: string;
  age?: number | null;
  originLocation?: string;
  university?: string;
  career?: string;
  yearsWorked?: number | null;
  specifications?: string[];
  languages?: string[];
  licenses?: string[];
  workHistorySummary?: string;
}

export function updatePerson(
  personId: Id,
  patch: PersonPatch,
): Promise<StateAnswer> {
  return call(`/api/persons/${segment(personId)}`, {
    method: "PATCH",
    json: patch,
  });
}

/** The person in the path survives and takes the other's applications. */
export function mergePersons(
  personId: Id,
  otherPersonId: Id,
): Promise<StateAnswer> {
  return call(`/api/persons/${segment(personId)}/merge`, {
    json: { otherPersonId },
  });
}

export interface DecisionInput {
  decision: Decision;
  managerScore: number | null;
  managerNotes: string;
  requirementId: Id | null;
  teachAi: boolean;
  criterionTitle: string | null;
  criterionRule: string | null;
  criterionWeight: string;
  isCorrection: boolean;
  wrongAiAssumption: string | null;
}

export function recordDecision(
  candidateId: Id,
  input: DecisionInput,
): Promise<StateAnswer> {
  return call(`/api/candidates/${segment(candidateId)}/decision`, {
    json: input,
  });
}

/** What an undo puts back: the decision, score and notes the application had before. */
export type UndoInput = Pick<
  DecisionInput,
  "decision" | "managerScore" | "managerNotes" | "requirementId"
>;

/**
 * Takes back the caller's own decision on the application, made moments ago
 * and still in force; the server audits it as undone.
 */
export function undoDecision(
  candidateId: Id,
  input: UndoInput,
): Promise<StateAnswer> {
  return call(`/api/candidates/${segment(candidateId)}/decision`, {
    json: { ...input, undo: true },
  });
}

export function reclassifyCandidate(candidateId: Id): Promise<RequeueAnswer> {
  return call(`/api/candidates/${segment(candidateId)}/reclassify`, {
    method: "POST",
  });
}

/** The most matches one search brings. */
export const CV_TEXT_SEARCH_LIMIT = 500;

/**
 * Searches inside the CVs' text (and file names): every word must match, a
 * word ending in * is a prefix, "quoted words" a phrase. Best first.
 */
export function searchCvText(
  text: string,
  limit = CV_TEXT_SEARCH_LIMIT,
): Promise<CvTextSearchAnswer> {
  return call(
    `/api/search/cv${queryOf([
      ["q", text],
      ["limit", limit],
    ])}`,
  );
}

export function downloadCandidatesCsv(): Promise<ServerFile> {
  return fetchFile("/api/reports/candidates-csv");
}

export function downloadCandidateDocument(
  candidateId: Id,
): Promise<ServerFile> {
  return fetchFile(`/api/reports/candidate/${segment(candidateId)}/doc`);
}
