export { autoSyncOnOpen, showSyncSummaryDialog } from "./autoSync";
export {
  runSync,
  type ProgressReport,
  type SyncOrigin,
  type SyncPlace,
} from "./engine";
export {
  findByFolder,
  folderSlug,
  positionFolderName,
  type FolderOwner,
} from "./folders";
export { keepLastSummary, readLastSummary, summaryLine } from "./summary";
export { skipReasonText, SyncResultsDialog } from "./SyncResultsDialog";
