import type { SyncSummary } from "../core/syncSummary";

export function makeSummary(overrides: Partial<SyncSummary> = {}): SyncSummary {
  return {
    root: "/home/rosa/CV",
    origin: "sync_local",
    scanned: 0,
    uploaded: 0,
    duplicates: 0,
    deletedBefore: 0,
    unmatchedFolders: [],
    skipped: [],
    errors: [],
    uploadedFiles: [],
    duplicateFiles: [],
    deletedBeforeFiles: [],
    finishedAt: "2025-01-05T12:03:00.000Z",
    ...overrides,
  };
}
