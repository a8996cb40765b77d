import type {
  ErasedCv,
  EraseAnswer,
  RetentionAnswer,
  RetentionPreview,
  StateAnswer,
} from "../contract";
import type { ServerFile } from "../host";
import { call, fetchFile } from "./client";
import { segment } from "./paths";

/** The erasure register's CV digests, newest first: refused at upload and sync. */
export async function listErasedCvs(): Promise<ErasedCv[]> {
  const answer: { items?: ErasedCv[] } = await call("/api/privacy/erased-cvs");
  return answer.items ?? [];
}

/** Lets a CV whose person was erased be uploaded again. */
export function allowErasedCv(sha256: string): Promise<StateAnswer> {
  return call(`/api/privacy/erased-cvs/${segment(sha256)}`, { method: "DELETE" });
}

/** Everything the server holds about one person, with their CVs, as a zip. */
export function exportPerson(personId: string): Promise<ServerFile> {
  return fetchFile(`/api/persons/${segment(personId)}/export`);
}

/** Erases one person; the word is the administrator's consent. */
export function erasePerson(
  personId: string,
  confirm: "ELIMINAR",
): Promise<EraseAnswer> {
  return call(`/api/persons/${segment(personId)}/erase`, { json: { confirm } });
}

export function loadRetentionPreview(): Promise<RetentionPreview> {
  return call("/api/privacy/retention-preview");
}

/**
 * Erases the people of the preview whose `digest` is sent; the server
 * refuses when its list has changed since.
 */
export function applyRetention(
  digest: string,
  confirm: "ELIMINAR",
): Promise<RetentionAnswer> {
  return call("/api/privacy/retention", { json: { confirm, digest } });
}
