import type {
  Candidate,
  Decision,
  Id,
  JobNeed,
  RequirementStatus,
} from "../core/contract";

export const ALL = "all";
export type All = typeof ALL;

export interface TrayFilters {
  requirement: Id | All;
  position: Id | All;
  decision: Decision | All;
}

export type StatusFilter = RequirementStatus | All;

/** The filters the screen opens with, from the navigation that opened it. */
export function initialFilters(
  candidates: readonly Candidate[],
  initialCandidateId: Id | null,
  initialPositionId: Id | null,
): TrayFilters {
  const candidate = initialCandidateId
    ? candidates.find((c) => c.id === initialCandidateId)
    : undefined;
  if (candidate) {
    return {
      requirement: candidate.requirementId ?? ALL,
      position: candidate.positionId,
      decision: ALL,
    };
  }
  return {
    requirement: ALL,
    position: initialPositionId ?? ALL,
    decision: "Pendiente de revisión",
  };
}

function overallIndex(c: Candidate): number {
  return c.metricReport?.overallScore ?? 0;
}

/**
 * AI aptitude first (scored before unscored, higher first), then the
 * overall index; ties keep snapshot order.
 */
export function compareTray(a: Candidate, b: Candidate): number {
  const sa = a.aiAptitudeScore;
  const sb = b.aiAptitudeScore;
  const aScored = sa !== null && sa !== undefined;
  const bScored = sb !== null && sb !== undefined;
  if (aScored !== bScored) return aScored ? -1 : 1;
  if (aScored && bScored && sa !== sb) return sb - sa;
  return overallIndex(b) - overallIndex(a);
}

/** The applications the filters let through, in tray order. */
export function trayOf(
  candidates: readonly Candidate[],
  filters: TrayFilters,
): Candidate[] {
  return candidates
    .filter(
      (c) =>
        (filters.requirement === ALL ||
          c.requirementId === filters.requirement) &&
        (filters.position === ALL || c.positionId === filters.position) &&
        (filters.decision === ALL || c.decision === filters.decision),
    )
    .sort(compareTray);
}

/**
 * The application the decision panel shows: the chosen one wherever it is in
 * the snapshot, else the head of the tray.
 */
export function selectedApplication(
  candidates: readonly Candidate[],
  tray: readonly Candidate[],
  selectedId: Id | null,
): Candidate | null {
  const chosen = selectedId
    ? candidates.find((c) => c.id === selectedId)
    : undefined;
  return chosen ?? tray[0] ?? null;
}

export function requirementsShown(
  jobNeeds: readonly JobNeed[],
  status: StatusFilter,
): JobNeed[] {
  return status === ALL
    ? [...jobNeeds]
    : jobNeeds.filter((need) => need.status === status);
}
