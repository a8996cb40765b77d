import type { SkippedFile } from "./host";

export interface SyncFileRef {
  path: string;
  fileName: string;
  positionFolder: string;
  sourceFolder: string;
}

export interface UnmatchedFolder {
  folder: string;
  kind: "puesto" | "fuente";
  count: number;
}

/** What one run over a CV folder found, uploaded, passed over and failed on. */
export interface SyncSummary {
  root: string;
  origin: "importacion" | "sync_local";
  scanned: number;
  uploaded: number;
  duplicates: number;
  deletedBefore: number;
  unmatchedFolders: UnmatchedFolder[];
  skipped: SkippedFile[];
  errors: { path: string; message: string }[];
  uploadedFiles: SyncFileRef[];
  duplicateFiles: SyncFileRef[];
  deletedBeforeFiles: SyncFileRef[];
  /** When the run began; kept so a run's length can be measured from outside. */
  startedAt?: string;
  finishedAt: string;
}

const SYNC_SUMMARY_EVENT = "trevanto:sync-summary";

/** Tells any open screen that a folder run ended. */
export function announceSyncSummary(summary: SyncSummary): void {
  window.dispatchEvent(
    new CustomEvent(SYNC_SUMMARY_EVENT, { detail: summary }),
  );
}

export function onSyncSummary(
  listener: (summary: SyncSummary) => void,
): () => void {
  const handle = (event: Event) =>
    listener((event as CustomEvent<SyncSummary>).detail);
  window.addEventListener(SYNC_SUMMARY_EVENT, handle);
  return () => window.removeEventListener(SYNC_SUMMARY_EVENT, handle);
}
