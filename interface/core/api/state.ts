import type { Snapshot, StateDelta } from "../contract";
import { request } from "./client";
import { queryOf } from "./paths";

/**
 * A load of the snapshot: unchanged, what changed since the version named,
 * or the whole snapshot (when nothing was named or the server could not say
 * what changed).
 */
export type StateLoad =
  | { kind: "unchanged" }
  | { kind: "delta"; delta: StateDelta }
  | { kind: "full"; snapshot: Snapshot; etag: string | null };

export interface StateQuery {
  /** The stateVersion held: the server answers only what changed since. */
  since?: number | null;
  /** With `since`: seconds the server may hold the request for a change. */
  wait?: number;
  /** Without `since`: the ETag of the snapshot held. */
  etag?: string | null;
  signal?: AbortSignal;
}

// The server holds a request for 30 seconds at most.
const LONGEST_WAIT = 30;

/**
 * GET /api/state. A 304 says nothing changed since the version or ETag
 * named; an answer with `since` is a delta, any other the full snapshot.
 */
export async function loadState(query: StateQuery = {}): Promise<StateLoad> {
  const since = query.since ?? undefined;
  const wait =
    since === undefined || !query.wait
      ? undefined
      : Math.min(LONGEST_WAIT, Math.max(1, Math.round(query.wait)));
  const path = `/api/state${queryOf([
    ["since", since],
    ["wait", wait],
  ])}`;
  const response = await request(path, {
    revalidate: { etag: since === undefined ? (query.etag ?? null) : null },
    signal: query.signal,
  });
  if (response.status === 304) return { kind: "unchanged" };
  const body: Snapshot | StateDelta = await response.json();
  if ("since" in body) return { kind: "delta", delta: body };
  return { kind: "full", snapshot: body, etag: response.headers.get("ETag") };
}
