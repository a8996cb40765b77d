import type {
  BlockedCvFile,
  Candidate,
  Id,
  JobBoard,
  Position,
  Snapshot,
} from "../core/contract";
import type { BadgeTone } from "../core/kit";
import { byList, byRecord, bySnapshot, tally } from "../core/snapshot";
import { compareEs, percent } from "../core/text";

/** Where the tree points: a position, and within it possibly a source. */
export interface Selection {
  positionId: Id | null;
  sourceId: Id | null;
}

export const NO_SELECTION: Selection = { positionId: null, sourceId: null };

const cvFiles = byList((list: readonly Candidate[]) =>
  list.filter((c) => Boolean(c.cvFileId)),
);

/** The applications that carry a CV file: what the folder screen lists. */
export const selectCvFiles = (snapshot: Snapshot): Candidate[] =>
  cvFiles(snapshot.candidates);

const pairKey = (positionId: Id, sourceId: Id) => `${positionId}\n${sourceId}`;

// Counted record by record; "" counts the applications without a file.
const filesByPosition = tally((c: Candidate) =>
  c.cvFileId ? c.positionId : null,
);
const filesByPair = tally((c: Candidate) =>
  c.cvFileId ? pairKey(c.positionId, c.sourceBoardId) : null,
);

export interface FileCounts {
  all: number;
  byPosition: ReadonlyMap<Id, number>;
  byPair: ReadonlyMap<string, number>;
}

export const selectFileCounts = bySnapshot((snapshot): FileCounts => {
  const byPosition = filesByPosition(snapshot.candidates);
  const byPair = filesByPair(snapshot.candidates);
  const all = snapshot.candidates.length - (byPosition.get("") ?? 0);
  return { all, byPosition, byPair };
});

export function pairCount(counts: FileCounts, positionId: Id, sourceId: Id) {
  return counts.byPair.get(pairKey(positionId, sourceId)) ?? 0;
}

const byName = <T extends { name: string }>(a: T, b: T) =>
  compareEs(a.name, b.name);

/** All positions, or only those with a file or an open requirement; by name. */
export function listedPositions(
  snapshot: Snapshot,
  onlyBusy: boolean,
): Position[] {
  const counts = selectFileCounts(snapshot);
  return snapshot.positions
    .filter(
      (p) =>
        !onlyBusy ||
        (counts.byPosition.get(p.id) ?? 0) > 0 ||
        p.openRequirementsCount > 0,
    )
    .sort(byName);
}

/** Under a position: the active sources and the inactive ones holding its files. */
export function sourcesUnder(snapshot: Snapshot, positionId: Id): JobBoard[] {
  const counts = selectFileCounts(snapshot);
  return snapshot.jobBoards
    .filter((s) => s.active || pairCount(counts, positionId, s.id) > 0)
    .sort(byName);
}

/** The names from the top of the chart down to the position, joined by " › ". */
export function chartPlace(
  position: Position,
  positionsById: ReadonlyMap<Id, Position>,
): string {
  const names: string[] = [];
  const seen = new Set<Id>();
  for (
    let at: Position | undefined = position;
    at && !seen.has(at.id);
    at = at.parentId ? positionsById.get(at.parentId) : undefined
  ) {
    seen.add(at.id);
    names.unshift(at.name);
  }
  return names.join(" › ");
}

const searchLine = byRecord((file: Candidate): string =>
  [
    file.cvFileName,
    file.fullName,
    file.targetRoleTitle,
    file.sourceBoardName,
    file.cvUploadedBy,
  ]
    .map((part) => part ?? "")
    .join(" ")
    .toLowerCase(),
);

export const uploadedAt = (file: Candidate) =>
  file.cvUploadedAt ?? file.createdAt;

/** The files of the selection that match the search, newest first. */
export function shownFiles(
  files: readonly Candidate[],
  selection: Selection,
  search: string,
): Candidate[] {
  const wanted = search.trim().toLowerCase();
  return files
    .filter(
      (f) =>
        (!selection.positionId || f.positionId === selection.positionId) &&
        (!selection.sourceId || f.sourceBoardId === selection.sourceId) &&
        searchLine(f).includes(wanted),
    )
    .sort((a, b) => {
      const x = uploadedAt(a);
      const y = uploadedAt(b);
      return x < y ? 1 : x > y ? -1 : 0;
    });
}

/** "rrhh/", then the selected position's folder and source's folder. */
export function pathLabel(
  selection: Selection,
  positionsById: ReadonlyMap<Id, Position>,
  sourcesById: ReadonlyMap<Id, JobBoard>,
): string {
  if (!selection.positionId) return "rrhh/";
  const position = positionsById.get(selection.positionId);
  let label = `rrhh/${position?.folderName || "?"}/`;
  if (selection.sourceId) {
    label += `${sourcesById.get(selection.sourceId)?.folderName || "?"}/`;
  }
  return label;
}

export const fileCountLabel = (n: number) =>
  `${n} archivo${n === 1 ? "" : "s"}`;

const ORIGIN_LABELS: Record<string, string> = {
  app: "App",
  importacion: "Importación",
  sync_local: "Carpeta local",
  carpeta_servidor: "Carpeta del servidor",
};

export const originLabel = (origin: string) => ORIGIN_LABELS[origin] ?? origin;

const AI_STATUS_TONES: Record<string, BadgeTone> = {
  Clasificado: "green",
  "En cola": "blue",
  Procesando: "amber",
  "Error IA": "red",
};
const DECISION_TONES: Record<string, BadgeTone> = {
  Aprobado: "green",
  Rechazado: "red",
  Contratado: "accent",
};

export const aiStatusTone = (status: string): BadgeTone =>
  AI_STATUS_TONES[status] ?? "neutral";
export const decisionTone = (decision: string): BadgeTone =>
  DECISION_TONES[decision] ?? "neutral";
export const verdictTone = (verdict: string): BadgeTone =>
  verdict === "Pre-aprobado" ? "green" : "red";

/** Newest deletion first. */
export function blockedInOrder(list: readonly BlockedCvFile[]): BlockedCvFile[] {
  return [...list].sort((a, b) =>
    a.deletedAt < b.deletedAt ? 1 : a.deletedAt > b.deletedAt ? -1 : 0,
  );
}

/** The folders the local tree is made of: open positions × active sources. */
export interface StructurePlan {
  pairs: [string, string][];
  positions: number;
  sources: number;
}

export function structurePlan(snapshot: Snapshot): StructurePlan | null {
  const sources = snapshot.jobBoards.filter((s) => s.active);
  const positions = snapshot.positions.filter(
    (p) => p.openRequirementsCount > 0,
  );
  if (sources.length === 0 || positions.length === 0) return null;
  return {
    pairs: positions.flatMap((p) =>
      sources.map((s): [string, string] => [p.folderName, s.folderName]),
    ),
    positions: positions.length,
    sources: sources.length,
  };
}

export function structureDoneText(
  target: string,
  created: number,
  plan: StructurePlan,
): string {
  const s = created === 1 ? "" : "s";
  return `Estructura lista en ${target}: ${created} carpeta${s} nueva${s} (${plan.positions} puestos × ${plan.sources} fuentes).`;
}

/** How full the progress bar is: a sliver until the total is known. */
export const progressPercent = (done: number, total: number) =>
  total > 0 ? percent(done, total) : 15;

/** The position choices of the move dialog: "name — area", in Spanish order. */
export function moveTargets(
  positions: readonly Position[],
): { id: Id; label: string }[] {
  return positions
    .map((p) => ({ id: p.id, label: p.area ? `${p.name} — ${p.area}` : p.name }))
    .sort((a, b) => compareEs(a.label, b.label));
}

/** The active sources, and the current one even when it is not. */
export function moveSources(
  sources: readonly JobBoard[],
  currentId: Id,
): JobBoard[] {
  return sources.filter((s) => s.active || s.id === currentId);
}
