import { createRoot, type Root } from "react-dom/client";
import type { Snapshot } from "../core/contract";
import { showToast } from "../core/kit";
import { loadSettings } from "../core/settings";
import { announceSyncSummary, type SyncSummary } from "../core/syncSummary";
import { runSync } from "./engine";
import { keepLastSummary, summaryLine } from "./summary";
import { SyncResultsDialog } from "./SyncResultsDialog";

const HOST_ID = "trevanto-sync-summary-host";

let host: { element: HTMLElement; root: Root } | null = null;
let shown = 0;

/** Shows the results dialog outside any screen, in a page element of its own. */
export function showSyncSummaryDialog(summary: SyncSummary): void {
  let element = document.getElementById(HOST_ID);
  if (!element) {
    element = document.createElement("div");
    element.id = HOST_ID;
    document.body.append(element);
  }
  if (host?.element !== element) host = { element, root: createRoot(element) };
  const { root } = host;
  // A fresh key so a second "Ver detalle" starts the sections over.
  root.render(
    <SyncResultsDialog
      key={++shown}
      summary={summary}
      onClose={() => root.render(null)}
    />,
  );
}

function toastFor(summary: SyncSummary): void {
  const failed = summary.errors.length > 0;
  if (summary.scanned === 0 && !failed) return;
  const text =
    failed && summary.scanned === 0
      ? `Sincronización de la carpeta local: ${summary.errors[0].message}`
      : `Sincronización: ${summaryLine(summary)}.`;
  showToast(text, failed ? "error" : "ok", {
    label: "Ver detalle",
    run: () => showSyncSummaryDialog(summary),
  });
}

/**
 * The shell's first-snapshot hook: synchronises the configured CV folder
 * when the settings ask for it, and reports by itself. Never fails.
 */
export async function autoSyncOnOpen(
  snapshot: Snapshot,
  refresh: () => Promise<void>,
): Promise<void> {
  try {
    const { cvFolder, syncOnOpen } = await loadSettings();
    if (!cvFolder || !syncOnOpen) return;
    const summary = await runSync(
      cvFolder,
      "sync_local",
      snapshot.positions,
      snapshot.jobBoards,
    );
    keepLastSummary(summary);
    announceSyncSummary(summary);
    toastFor(summary);
    if (summary.uploaded > 0) await refresh();
  } catch {
    // The next poll brings whatever the reload missed.
  }
}
