import { ApiError, errorText, loadState, type HeldState } from "../api";
import type { Snapshot, StateDelta } from "../contract";
import { applyDelta, deltaFits } from "./delta";

export type ServerOnline = "pending" | "yes" | "no";

export interface SnapshotState {
  snapshot: Snapshot | null;
  loadError: string | null;
  serverOnline: ServerOnline;
}

/** How a load went: it brought something, nothing changed, or it failed. */
export type LoadOutcome = "changed" | "unchanged" | "failed" | "cancelled";

/**
 * The one snapshot of the open shell. A snapshot or delta applies only when
 * its stateVersion is above the one held, so a slow answer never puts back
 * what a newer one changed. Every request also takes a number when it
 * starts: the server pill and the load error tell of the newest answered,
 * and for snapshots without a version the newest started wins.
 */
export interface SnapshotStore extends HeldState {
  getState(): SnapshotState;
  subscribe(listener: () => void): () => void;
  /** Loads the snapshot now; never fails, the state tells how it went. */
  refresh(): Promise<void>;
  /**
   * Asks for what changed since the version held, letting the server hold
   * the request up to `wait` seconds for a change; a load without a version.
   */
  hold(wait: number, signal?: AbortSignal): Promise<LoadOutcome>;
  /** Sends a changing call and applies the `state` or `stateDelta` it answers. */
  change<A extends { state?: Snapshot; stateDelta?: StateDelta }>(
    send: () => Promise<A>,
  ): Promise<A>;
  /** Applies a snapshot from elsewhere, if it is newer than the one held. */
  apply(snapshot: Snapshot): void;
}

const isCancellation = (error: unknown) =>
  error instanceof DOMException && error.name === "AbortError";

export function createSnapshotStore(): SnapshotStore {
  let state: SnapshotState = {
    snapshot: null,
    loadError: null,
    serverOnline: "pending",
  };
  const listeners = new Set<() => void>();
  let started = 0;
  let applied = 0;
  let heard = 0;
  // The ETag of the snapshot held, while it came from a load.
  let etag: string | null = null;

  function update(changes: Partial<SnapshotState>) {
    if (Object.keys(changes).length === 0) return;
    state = { ...state, ...changes };
    listeners.forEach((listener) => listener());
  }

  // The pill and the load error tell of the newest request answered.
  function heardFrom(
    ticket: number,
    outcome: Partial<SnapshotState>,
  ): Partial<SnapshotState> {
    if (ticket <= heard) return {};
    heard = ticket;
    return outcome;
  }

  function answered(ticket: number): Partial<SnapshotState> {
    return heardFrom(ticket, { loadError: null, serverOnline: "yes" });
  }

  const heldVersion = (): number | null =>
    typeof state.snapshot?.stateVersion === "number"
      ? state.snapshot.stateVersion
      : null;

  function isNewer(snapshot: Snapshot, ticket: number): boolean {
    const held = heldVersion();
    if (held !== null && typeof snapshot.stateVersion === "number") {
      return snapshot.stateVersion > held;
    }
    return ticket > applied;
  }

  function take(
    ticket: number,
    snapshot: Snapshot,
    validator: string | null,
    anyway = false,
  ) {
    const changes = answered(ticket);
    if (anyway || isNewer(snapshot, ticket)) {
      applied = Math.max(applied, ticket);
      etag = validator;
      changes.snapshot = snapshot;
      // The interface benchmark times the screens' drawing from here.
      performance.mark("trevanto:snapshot-applied");
    }
    update(changes);
  }

  /** False when the delta does not reach the snapshot held. */
  function takeDelta(ticket: number, delta: StateDelta): boolean {
    const fits = deltaFits(state.snapshot, delta);
    if (fits === "gap") return false;
    if (fits === "applies") {
      take(ticket, applyDelta(state.snapshot!, delta), null);
    } else update(answered(ticket));
    return true;
  }

  function loadFailed(ticket: number, error: unknown) {
    const unreachable = error instanceof ApiError && error.status === 0;
    update(
      heardFrom(ticket, {
        loadError: errorText(error),
        serverOnline: unreachable ? "no" : state.serverOnline,
      }),
    );
  }

  async function loadWhole(ticket: number, signal?: AbortSignal) {
    const load = await loadState({ signal });
    if (load.kind === "full") take(ticket, load.snapshot, load.etag);
  }

  async function load(
    wait?: number,
    signal?: AbortSignal,
  ): Promise<LoadOutcome> {
    const ticket = ++started;
    const since = heldVersion();
    // A held request may carry each change as it comes; one that does not
    // reach the snapshot held ends it, and the whole snapshot is loaded.
    const streaming = new AbortController();
    const stop = () => streaming.abort();
    signal?.addEventListener("abort", stop);
    let gap = false;
    const onDelta = (delta: StateDelta) => {
      if (gap || takeDelta(++started, delta)) return;
      gap = true;
      stop();
    };
    try {
      const answer = await loadState({
        since,
        wait: since === null ? undefined : wait,
        etag: since === null ? etag : null,
        signal: streaming.signal,
        onDelta: wait ? onDelta : undefined,
      });
      if (answer.kind === "unchanged") {
        update(answered(ticket));
        return "unchanged";
      }
      if (answer.kind === "streamed") {
        update(answered(ticket));
        return answer.deltas > 0 ? "changed" : "unchanged";
      }
      if (answer.kind === "full") {
        // Older than the version it was asked about: the server went back
        // (another database), and what it holds now is the truth.
        const wentBack = since !== null && answer.snapshot.stateVersion < since;
        take(ticket, answer.snapshot, answer.etag, wentBack);
      } else if (!takeDelta(ticket, answer.delta)) {
        await loadWhole(ticket, signal);
      }
      return "changed";
    } catch (error) {
      if (gap && !signal?.aborted) {
        await loadWhole(ticket, signal).catch((reason) => {
          if (!isCancellation(reason)) loadFailed(ticket, reason);
        });
        return "changed";
      }
      if (isCancellation(error)) return "cancelled";
      loadFailed(ticket, error);
      return "failed";
    } finally {
      signal?.removeEventListener("abort", stop);
    }
  }

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async refresh() {
      await load();
    },
    hold: (wait, signal) => load(wait, signal),
    async change(send) {
      const ticket = ++started;
      const answer = await send();
      if (answer.state) take(ticket, answer.state, null);
      else if (answer.stateDelta) {
        if (!takeDelta(ticket, answer.stateDelta)) void load();
      } else update(answered(ticket));
      return answer;
    },
    apply(snapshot) {
      take(++started, snapshot, null);
    },
    version: heldVersion,
    async expand(delta) {
      const held = state.snapshot;
      const fits = deltaFits(held, delta);
      if (fits === "applies") return applyDelta(held!, delta);
      if (fits === "stale") return held!;
      // The delta does not reach what is held: the whole snapshot instead,
      // or, failing that, the one held until the next load brings it.
      try {
        await loadWhole(++started);
      } catch (error) {
        if (!held) throw error;
      }
      return state.snapshot ?? held!;
    },
  };
}
