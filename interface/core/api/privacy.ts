import type {
  EraseAnswer,
  RetentionAnswer,
  RetentionPreview,
} from "../contract";
import type { ServerFile } from "../host";
import { call, fetchFile } from "./client";
import { segment } from "./paths";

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
