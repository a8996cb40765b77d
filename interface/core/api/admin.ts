import type {
  AuditPage,
  BackupFile,
  DatacenterStatus,
  RestoreAnswer,
  StateAnswer,
  WipeAnswer,
} from "../contract";
import type { ServerFile } from "../host";
import { call, fetchFile } from "./client";
import { queryOf } from "./paths";

/** Only the members given change. */
export interface SettingsPatch {
  companyName?: string;
  hrChiefName?: string;
  aiEnabled?: boolean;
  aiModel?: string;
  aiFallbackModels?: string[];
  aiPreapproveThreshold?: number;
  // Months after which lapsed applicants are erased; 0 switches it off.
  retentionMonths?: number;
}

export function updateSettings(patch: SettingsPatch): Promise<StateAnswer> {
  return call("/api/settings", { method: "PATCH", json: patch });
}

export function loadDatacenterStatus(): Promise<DatacenterStatus> {
  return call("/api/datacenter/status");
}

export function downloadBackup(): Promise<ServerFile> {
  return fetchFile("/api/datacenter/backup");
}

/** The JSON backup and every stored CV file, as one zip archive. */
export function downloadCompleteBackup(): Promise<ServerFile> {
  return fetchFile("/api/datacenter/backup/complete");
}

/**
 * Replaces every record and every stored CV file with the archive's; the
 * word is the user's consent.
 */
export function restoreCompleteBackup(
  archive: Blob,
  confirm: "RESTAURAR",
): Promise<RestoreAnswer> {
  return call(`/api/datacenter/restore${queryOf([["confirm", confirm]])}`, {
    method: "POST",
    blob: archive,
  });
}

/** Replaces every record with the backup's; the word is the user's consent. */
export function restoreBackup(
  backup: BackupFile,
  confirm: "RESTAURAR",
): Promise<RestoreAnswer> {
  return call("/api/datacenter/restore", { json: { confirm, backup } });
}

/** Deletes every record and CV file; the word is the user's consent. */
export function wipeData(
  reloadDemo: boolean,
  confirm: "BORRAR",
): Promise<WipeAnswer> {
  return call("/api/datacenter/wipe", { json: { confirm, reloadDemo } });
}

export function downloadAdminDocument(): Promise<ServerFile> {
  return fetchFile("/api/reports/admin-doc");
}

/** Texts as the filters hold them; empty ones are left out. */
export interface AuditFilters {
  userId?: string;
  action?: string;
  dateFrom?: string;
  dateTo?: string;
  q?: string;
}

function filterMembers(filters: AuditFilters): [string, string | undefined][] {
  return [
    ["userId", filters.userId],
    ["action", filters.action],
    ["dateFrom", filters.dateFrom],
    ["dateTo", filters.dateTo],
    ["q", filters.q],
  ];
}

/** `offset` is written only past the first page. */
export function loadAuditPage(
  filters: AuditFilters,
  page: { limit: number; offset: number },
): Promise<AuditPage> {
  const query = queryOf([
    ...filterMembers(filters),
    ["limit", page.limit],
    ["offset", page.offset || undefined],
  ]);
  return call(`/api/audit${query}`);
}

/** Every entry the filters match, as CSV. */
export function downloadAuditExport(
  filters: AuditFilters,
): Promise<ServerFile> {
  return fetchFile(`/api/audit/export.csv${queryOf(filterMembers(filters))}`);
}
