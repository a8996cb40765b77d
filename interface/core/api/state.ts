import type { Snapshot } from "../contract";
import { request } from "./client";

/** A load of the snapshot: unchanged since `etag`, or the new one. */
export type StateLoad =
  | { changed: false }
  | { changed: true; snapshot: Snapshot; etag: string | null };

/**
 * GET /api/state. With the ETag of the snapshot in hand, an unchanged
 * server answers 304 without building the snapshot again.
 */
export async function loadState(etag: string | null): Promise<StateLoad> {
  const response = await request("/api/state", { revalidate: { etag } });
  if (response.status === 304) return { changed: false };
  const snapshot: Snapshot = await response.json();
  return { changed: true, snapshot, etag: response.headers.get("ETag") };
}
