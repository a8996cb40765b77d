import type {
  AiStatus,
  AiVerdict,
  Candidate,
  Decision,
  Id,
  Snapshot,
} from "../core/contract";
import {
  byList,
  byRecord,
  bySnapshot,
  selectDecisionCounts,
  tally,
} from "../core/snapshot";

/** The list's filters; `all` lets everything through. */
export interface ListFilters {
  positionId: Id | "all";
  sourceId: Id | "all";
  decision: Decision | "all";
  aiStatus: AiStatus | "all";
  verdict: AiVerdict | "none" | "all";
}

export const NO_FILTERS: ListFilters = {
  positionId: "all",
  sourceId: "all",
  decision: "all",
  aiStatus: "all",
  verdict: "all",
};

/**
 * What a search can find in one application, lower-cased; made once per
 * record, so a delta costs only the lines of the records it brings.
 */
export const searchLine = byRecord((c: Candidate): string =>
  [
    c.fullName,
    c.documentId,
    c.email,
    c.originLocation,
    c.university,
    c.career,
    (c.specifications ?? []).join(" "),
    c.targetRoleTitle,
  ]
    .map((field) => field ?? "")
    .join(" ")
    .toLowerCase(),
);

const searchLines = byList(
  (list: readonly Candidate[]) => list.map(searchLine),
  (previous, change, list) => {
    if (!change.inPlace) return list.map(searchLine);
    const lines = previous.slice();
    for (const at of change.inPlace.replaced) lines[at] = searchLine(list[at]);
    for (let at = previous.length; at < list.length; at++) {
      lines.push(searchLine(list[at]));
    }
    return lines;
  },
);

/**
 * The search lines of a snapshot's applications, in its order. Kept per
 * list, so a keystroke costs only the substring tests.
 */
export const selectSearchLines = (snapshot: Snapshot): readonly string[] =>
  searchLines(snapshot.candidates);

function passes(c: Candidate, f: ListFilters): boolean {
  return (
    (f.positionId === "all" || f.positionId === c.positionId) &&
    (f.sourceId === "all" || f.sourceId === c.sourceBoardId) &&
    (f.decision === "all" || f.decision === c.decision) &&
    (f.aiStatus === "all" || f.aiStatus === c.aiStatus) &&
    (f.verdict === "all" || f.verdict === (c.aiVerdict ?? "none"))
  );
}

// The last search of each snapshot and the applications it matched: a
// search that contains it can only match among those, so typing on in the
// box looks at fewer lines with every letter.
const lastSearch = new WeakMap<Snapshot, { needle: string; matched: number[] }>();

function matching(snapshot: Snapshot, needle: string): number[] {
  const lines = selectSearchLines(snapshot);
  const last = lastSearch.get(snapshot);
  const matched: number[] = [];
  if (last && needle.includes(last.needle)) {
    for (const i of last.matched) if (lines[i].includes(needle)) matched.push(i);
  } else {
    lines.forEach((line, i) => {
      if (line.includes(needle)) matched.push(i);
    });
  }
  lastSearch.set(snapshot, { needle, matched });
  return matched;
}

/**
 * The applications listed, in snapshot order. The search is a plain
 * substring of the lower-cased line: capitals do not matter, accents do.
 */
export function listApplications(
  snapshot: Snapshot,
  filters: ListFilters,
  search: string,
): Candidate[] {
  const needle = search.trim().toLowerCase();
  const unfiltered = sameFilters(filters, NO_FILTERS);
  if (!needle) {
    return unfiltered
      ? snapshot.candidates
      : snapshot.candidates.filter((c) => passes(c, filters));
  }
  const listed: Candidate[] = [];
  for (const i of matching(snapshot, needle)) {
    const c = snapshot.candidates[i];
    if (unfiltered || passes(c, filters)) listed.push(c);
  }
  return listed;
}

function sameFilters(a: ListFilters, b: ListFilters): boolean {
  return (Object.keys(a) as (keyof ListFilters)[]).every(
    (key) => a[key] === b[key],
  );
}

/** Whether the list shows `c`, without going through the list. */
export function isListed(
  c: Candidate,
  filters: ListFilters,
  search: string,
): boolean {
  const needle = search.trim().toLowerCase();
  return passes(c, filters) && (!needle || searchLine(c).includes(needle));
}

/**
 * The application the detail pane shows: the selected one while it is
 * listed, else the first listed one.
 */
export function shownApplication(
  listed: readonly Candidate[],
  selected: Candidate | null | undefined,
  filters: ListFilters,
  search: string,
): Candidate | null {
  if (selected && isListed(selected, filters, search)) return selected;
  return listed[0] ?? null;
}


export type BarColour = "accent" | "faint" | "sage";

export interface BarItem {
  label: string;
  value: number;
  second?: string;
  colour?: BarColour;
}

const verdicts = tally((c: Candidate) => c.aiVerdict);
const aiStatuses = tally((c: Candidate) => c.aiStatus);

// Counts kept record by record: a delta changes them by what it brings.
function counted(
  rows: [string, BarColour, ReadonlyMap<string, number>, string[]][],
): BarItem[] {
  return rows.map(([label, colour, counts, keys]) => ({
    label,
    colour,
    value: keys.reduce((n, key) => n + (counts.get(key) ?? 0), 0),
  }));
}

/** Counted over every application, whatever the filters. */
export const selectDecisionSummary = bySnapshot((snapshot): BarItem[] => {
  const counts = selectDecisionCounts(snapshot);
  return counted([
    ["Contratado", "sage", counts, ["Contratado"]],
    ["Aprobado", "accent", counts, ["Aprobado"]],
    ["Pendiente de revisión", "faint", counts, ["Pendiente de revisión"]],
    ["Rechazado", "faint", counts, ["Rechazado"]],
  ]);
});

export const selectAiSummary = bySnapshot((snapshot): BarItem[] => {
  const verdict = verdicts(snapshot.candidates);
  const status = aiStatuses(snapshot.candidates);
  return counted([
    ["Pre-aprobado por IA", "sage", verdict, ["Pre-aprobado"]],
    ["Pre-denegado por IA", "faint", verdict, ["Pre-denegado"]],
    ["En cola / procesando", "accent", status, ["En cola", "Procesando"]],
    [
      "Sin IA / sin texto / error",
      "faint",
      status,
      ["Sin IA", "Sin texto", "Error IA"],
    ],
  ]);
});

/** The scale's top: the caller's, else the largest value; at least 1. */
export function barMaximum(items: readonly BarItem[], fixed?: number): number {
  return Math.max(1, fixed ?? Math.max(0, ...items.map((item) => item.value)));
}
