import {
  ApiError,
  checkCvFiles,
  errorCode,
  errorText,
  uploadCv,
} from "../core/api";
import type { Id } from "../core/contract";
import { readFileBytes, scanCvFolder, type ScanEntry } from "../core/host";
import type {
  SyncFileRef,
  SyncSummary,
  UnmatchedFolder,
} from "../core/syncSummary";
import { findByFolder, type FolderOwner } from "./folders";

export type SyncOrigin = SyncSummary["origin"];

export interface SyncPlace extends FolderOwner {
  id: Id;
}

export type ProgressReport = (done: number, total: number) => void;

const CHECK_BATCH = 2000;
const UPLOAD_WORKERS = 3;
const MAX_UPLOAD_BYTES = 15 * 1024 * 1024;
const TOO_LARGE = "El archivo supera el máximo de 15 MB";

const UPLOAD_TYPES: Record<string, string> = {
  pdf: "application/pdf",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  txt: "text/plain",
  rtf: "application/rtf",
};

interface Matched {
  entry: ScanEntry;
  positionId: Id;
  sourceId: Id;
  key: string;
}

type Kept = "uploaded" | "duplicate" | "deletedBefore";

const KEPT_IN = {
  uploaded: ["uploaded", "uploadedFiles"],
  duplicate: ["duplicates", "duplicateFiles"],
  deletedBefore: ["deletedBefore", "deletedBeforeFiles"],
} as const;

const KEPT_BY_STATUS = new Map<string, Kept>([
  ["duplicate", "duplicate"],
  ["deleted_before", "deletedBefore"],
  // Erased at the person's request: as deleted before, never uploaded again by a run.
  ["erased", "deletedBefore"],
]);

interface CheckResult {
  sha256?: unknown;
  positionId?: unknown;
  status?: unknown;
}

function keyOf(sha256: string, positionId: unknown): string {
  return `${sha256.toLowerCase()}|${String(positionId)}`;
}

function fileRef({
  path,
  fileName,
  positionFolder,
  sourceFolder,
}: ScanEntry): SyncFileRef {
  return { path, fileName, positionFolder, sourceFolder };
}

function keep(summary: SyncSummary, kept: Kept, entry: ScanEntry): void {
  const [count, files] = KEPT_IN[kept];
  summary[count] += 1;
  summary[files].push(fileRef(entry));
}

function emptySummary(root: string, origin: SyncOrigin): SyncSummary {
  return {
    root,
    origin,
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
    startedAt: new Date().toISOString(),
    finishedAt: new Date().toISOString(),
  };
}

function remembered<T>(find: (folder: string) => T): (folder: string) => T {
  const known = new Map<string, T>();
  return (folder) => {
    if (!known.has(folder)) known.set(folder, find(folder));
    return known.get(folder) as T;
  };
}

/** Ties entries to positions and sources; repeats and strays go to the summary. */
function match(
  entries: readonly ScanEntry[],
  positions: readonly SyncPlace[],
  sources: readonly SyncPlace[],
  summary: SyncSummary,
): Matched[] {
  const unmatched = new Map<string, UnmatchedFolder>();
  const strayed = (kind: UnmatchedFolder["kind"], folder: string) => {
    const id = `${kind}\n${folder}`;
    const known = unmatched.get(id);
    if (known) known.count += 1;
    else unmatched.set(id, { folder, kind, count: 1 });
  };
  // Thousands of files sit in a few dozen folders: each folder name is looked up once.
  const positionOf = remembered((folder: string) => findByFolder(folder, positions));
  const sourceOf = remembered((folder: string) => findByFolder(folder, sources));
  const seen = new Set<string>();
  const matched: Matched[] = [];
  for (const entry of entries) {
    const position = positionOf(entry.positionFolder);
    if (!position) {
      strayed("puesto", entry.positionFolder);
      continue;
    }
    const source = sourceOf(entry.sourceFolder);
    if (!source) {
      strayed("fuente", `${entry.positionFolder}/${entry.sourceFolder}`);
      continue;
    }
    const key = keyOf(entry.sha256, position.id);
    if (seen.has(key)) {
      keep(summary, "duplicate", entry);
      continue;
    }
    seen.add(key);
    matched.push({ entry, positionId: position.id, sourceId: source.id, key });
  }
  summary.unmatchedFolders = [...unmatched.values()];
  return matched;
}

/** What the server says of each key; a later answer for a key wins. */
async function check(
  matched: readonly Matched[],
): Promise<Map<string, string>> {
  const statuses = new Map<string, string>();
  for (let start = 0; start < matched.length; start += CHECK_BATCH) {
    const items = matched
      .slice(start, start + CHECK_BATCH)
      .map(({ entry, positionId }) => ({ sha256: entry.sha256, positionId }));
    const answer = await checkCvFiles(items);
    // Read defensively: a result the engine cannot use counts as new.
    const results: CheckResult[] = Array.isArray(answer?.results)
      ? answer.results
      : [];
    for (const { sha256, positionId, status } of results) {
      if (typeof sha256 !== "string" || typeof status !== "string") continue;
      statuses.set(keyOf(sha256, positionId), status);
    }
  }
  return statuses;
}

function uploadOf(item: Matched, bytes: Uint8Array, origin: SyncOrigin) {
  const { entry } = item;
  const type = UPLOAD_TYPES[entry.extension] ?? "application/octet-stream";
  const file = new File([bytes as Uint8Array<ArrayBuffer>], entry.fileName, {
    type,
  });
  return { file, positionId: item.positionId, sourceId: item.sourceId, origin };
}

function keptOnRefusal(error: unknown): Kept | null {
  if (!(error instanceof ApiError) || error.status !== 409) return null;
  return KEPT_BY_STATUS.get(errorCode(error) ?? "") === "deletedBefore"
    ? "deletedBefore"
    : "duplicate";
}

async function upload(item: Matched, origin: SyncOrigin, summary: SyncSummary) {
  try {
    if (item.entry.size > MAX_UPLOAD_BYTES) throw new Error(TOO_LARGE);
    const bytes = await readFileBytes(item.entry.path);
    await uploadCv(uploadOf(item, bytes, origin));
    keep(summary, "uploaded", item.entry);
  } catch (error) {
    const kept = keptOnRefusal(error);
    if (kept) keep(summary, kept, item.entry);
    else
      summary.errors.push({ path: item.entry.path, message: errorText(error) });
  }
}

async function uploadAll(
  list: readonly Matched[],
  origin: SyncOrigin,
  summary: SyncSummary,
  onProgress?: ProgressReport,
) {
  const report = (done: number) => {
    try {
      onProgress?.(done, list.length);
    } catch {
      // A failing listener must not cost the run its accounting.
    }
  };
  let next = 0;
  let done = 0;
  report(0);
  const worker = async () => {
    while (next < list.length) {
      await upload(list[next++], origin, summary);
      report(++done);
    }
  };
  await Promise.all(Array.from({ length: UPLOAD_WORKERS }, worker));
}

/**
 * Scans `root`, matches what it finds to `positions` and `sources` (the
 * snapshot's `positions` and `jobBoards`), and uploads what the server lacks,
 * three at a time. Never fails: every failure lands in the summary's errors.
 */
export async function runSync(
  root: string,
  origin: SyncOrigin,
  positions: readonly SyncPlace[],
  sources: readonly SyncPlace[],
  onProgress?: ProgressReport,
): Promise<SyncSummary> {
  const summary = emptySummary(root, origin);
  const finish = () => {
    summary.finishedAt = new Date().toISOString();
    return summary;
  };

  let scan;
  try {
    scan = await scanCvFolder(root);
  } catch (error) {
    summary.errors.push({
      path: root,
      message:
        errorText(error) || `La carpeta ${root} no existe o no se puede leer`,
    });
    return finish();
  }
  if (scan.rootUsed) summary.root = scan.rootUsed;
  const entries = scan.entries ?? [];
  summary.scanned = entries.length;
  summary.skipped = scan.skipped ?? [];

  const matched = match(entries, positions, sources, summary);
  let statuses: Map<string, string>;
  try {
    statuses = await check(matched);
  } catch (error) {
    summary.errors.push({
      path: summary.root,
      message: `No se pudo consultar el servidor: ${errorText(error)}`,
    });
    return finish();
  }

  const toUpload: Matched[] = [];
  for (const item of matched) {
    const kept = KEPT_BY_STATUS.get(statuses.get(item.key) ?? "");
    if (kept) keep(summary, kept, item.entry);
    else toUpload.push(item);
  }

  await uploadAll(toUpload, origin, summary, onProgress);
  return finish();
}
