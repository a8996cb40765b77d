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
  | { kind: "full"; snapshot: Snapshot; etag: string | null }
  /** The held request carried the changes one by one, to `onDelta`. */
  | { kind: "streamed"; deltas: number };

export interface StateQuery {
  /** The stateVersion held: the server answers only what changed since. */
  since?: number | null;
  /** With `since`: seconds the server may hold the request for a change. */
  wait?: number;
  /** Without `since`: the ETag of the snapshot held. */
  etag?: string | null;
  signal?: AbortSignal;
  /**
   * With `since` and `wait`: the server may keep the request open and send
   * every change while it holds it, each a delta from the one before.
   */
  onDelta?: (delta: StateDelta) => void;
}

const STREAM_TYPE = "application/x-ndjson";

// One delta a line, as the server writes them; a line cut by the end of the
// stream (the connection dropped) is not a delta and is left.
async function readDeltas(
  body: ReadableStream<Uint8Array>,
  onDelta: (delta: StateDelta) => void,
  signal?: AbortSignal,
): Promise<number> {
  const reader = body.getReader();
  // A fetch whose request is cancelled fails its reads; any other body ends.
  const cancel = () => void reader.cancel().catch(() => undefined);
  signal?.addEventListener("abort", cancel);
  const decoder = new TextDecoder();
  let pending = "";
  let count = 0;
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (signal?.aborted) throw new DOMException("Cancelada", "AbortError");
      if (done) return count;
      pending += decoder.decode(value, { stream: true });
      let end: number;
      while ((end = pending.indexOf("\n")) >= 0) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        if (line.trim() === "") continue;
        onDelta(JSON.parse(line) as StateDelta);
        count += 1;
      }
    }
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
}

// The server holds a request for 30 seconds at most.
const LONGEST_WAIT = 30;

/**
 * GET /api/state. A 304 says nothing changed since the version or ETag
 * named; an answer with `since` is a delta, any other the full snapshot;
 * with `onDelta`, a stream of deltas until the server ends it.
 */
export async function loadState(query: StateQuery = {}): Promise<StateLoad> {
  const since = query.since ?? undefined;
  const wait =
    since === undefined || !query.wait
      ? undefined
      : Math.min(LONGEST_WAIT, Math.max(1, Math.round(query.wait)));
  const streams = wait !== undefined && query.onDelta !== undefined;
  const path = `/api/state${queryOf([
    ["since", since],
    ["wait", wait],
    ["stream", streams ? 1 : undefined],
  ])}`;
  const response = await request(path, {
    revalidate: { etag: since === undefined ? (query.etag ?? null) : null },
    signal: query.signal,
  });
  if (response.status === 304) return { kind: "unchanged" };
  const type = response.headers.get("Content-Type") ?? "";
  if (streams && type.startsWith(STREAM_TYPE) && response.body) {
    return {
      kind: "streamed",
      deltas: await readDeltas(response.body, query.onDelta!, query.signal),
    };
  }
  const body: Snapshot | StateDelta = await response.json();
  if ("since" in body) return { kind: "delta", delta: body };
  return { kind: "full", snapshot: body, etag: response.headers.get("ETag") };
}
