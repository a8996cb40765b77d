import type { SyncSummary } from "../core/syncSummary";

const LAST_SUMMARY_KEY = "trevanto.lastSyncSummary";

/** "3 nuevos, 1 repetidos, …": the run in one line; skipped files stay out. */
export function summaryLine(summary: SyncSummary): string {
  const parts = [
    `${summary.uploaded} nuevos`,
    `${summary.duplicates} repetidos`,
  ];
  if (summary.deletedBefore > 0)
    parts.push(`${summary.deletedBefore} eliminados antes`);
  if (summary.unmatchedFolders.length > 0)
    parts.push(`${summary.unmatchedFolders.length} carpetas sin coincidencia`);
  if (summary.errors.length > 0)
    parts.push(`${summary.errors.length} con error`);
  return parts.join(", ");
}

export function keepLastSummary(summary: SyncSummary): void {
  try {
    localStorage.setItem(LAST_SUMMARY_KEY, JSON.stringify(summary));
  } catch {
    // Only the next start's notice misses it.
  }
}

const COUNTS = ["scanned", "uploaded", "duplicates", "deletedBefore"] as const;
const LISTS = [
  "unmatchedFolders",
  "skipped",
  "errors",
  "uploadedFiles",
  "duplicateFiles",
  "deletedBeforeFiles",
] as const;

function isSummary(value: unknown): value is SyncSummary {
  if (typeof value !== "object" || value === null) return false;
  const fields = value as Record<string, unknown>;
  return (
    typeof fields.root === "string" &&
    COUNTS.every((name) => typeof fields[name] === "number") &&
    LISTS.every((name) => Array.isArray(fields[name]))
  );
}

/** Null when nothing was kept or what was kept cannot be shown. */
export function readLastSummary(): SyncSummary | null {
  try {
    const parsed: unknown = JSON.parse(
      localStorage.getItem(LAST_SUMMARY_KEY) ?? "null",
    );
    return isSummary(parsed) ? parsed : null;
  } catch {
    return null;
  }
}
