import type {
  CvCheckAnswer,
  CvCheckItem,
  CvConflict,
  CvOrigin,
  CvUploadAnswer,
  Id,
  RequeueAnswer,
  StateAnswer,
} from "../contract";
import type { ServerFile } from "../host";
import { ApiError, call, fetchFile } from "./client";
import { segment } from "./paths";

export function checkCvFiles(items: CvCheckItem[]): Promise<CvCheckAnswer> {
  return call("/api/cv-files/check", { json: { items } });
}

export interface CvUpload {
  file: File;
  positionId: Id;
  sourceId: Id;
  requirementId?: Id;
  origin: CvOrigin;
}

/** The parts go in this order; the requirement only when there is one. */
export function uploadCv(upload: CvUpload): Promise<CvUploadAnswer> {
  const form = new FormData();
  form.append("file", upload.file, upload.file.name);
  form.append("positionId", upload.positionId);
  form.append("sourceId", upload.sourceId);
  if (upload.requirementId) form.append("requirementId", upload.requirementId);
  form.append("origin", upload.origin);
  return call("/api/cv-files", { form });
}

const CONFLICT_CODES = new Set(["duplicate", "deleted_before", "erased"]);

/** The reason an upload was refused as already known, else null. */
export function cvConflictOf(error: unknown): CvConflict | null {
  if (!(error instanceof ApiError) || error.status !== 409) return null;
  const detail = error.detail;
  if (typeof detail !== "object" || detail === null) return null;
  const { code } = detail as { code?: unknown };
  return typeof code === "string" && CONFLICT_CODES.has(code)
    ? (detail as CvConflict)
    : null;
}

export function deleteCv(cvFileId: Id): Promise<StateAnswer> {
  return call(`/api/cv-files/${segment(cvFileId)}`, { method: "DELETE" });
}

/** A move to another position sends the application back to the AI. */
export function moveCv(
  cvFileId: Id,
  place: { positionId: Id; sourceId: Id },
): Promise<RequeueAnswer> {
  return call(`/api/cv-files/${segment(cvFileId)}`, {
    method: "PATCH",
    json: place,
  });
}

/** Lets a deleted CV come back to its position. */
export function unblockCv(blockId: Id): Promise<StateAnswer> {
  return call(`/api/cv-files/blocked/${segment(blockId)}`, {
    method: "DELETE",
  });
}

export function downloadCv(cvFileId: Id): Promise<ServerFile> {
  return fetchFile(`/api/cv-files/${segment(cvFileId)}/download`);
}
