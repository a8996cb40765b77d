import { ApiError, errorText, loadState } from "../api";
import type { Snapshot } from "../contract";

export type ServerOnline = "pending" | "yes" | "no";

export interface SnapshotState {
  snapshot: Snapshot | null;
  loadError: string | null;
  serverOnline: ServerOnline;
}

/**
 * The one snapshot of the open shell. Every request takes a number when it
 * starts; an answer applies only when no request that started later has
 * applied one already, so a slow poll never puts back what a change undid.
 */
export interface SnapshotStore {
  getState(): SnapshotState;
  subscribe(listener: () => void): () => void;
  /** Loads the snapshot now; never fails, the state tells how it went. */
  refresh(): Promise<void>;
  /** Sends a changing call and applies the `state` it answers, if any. */
  change<A extends { state?: Snapshot }>(send: () => Promise<A>): Promise<A>;
  /** Applies a snapshot from elsewhere as the newest there is. */
  apply(snapshot: Snapshot): void;
}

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

  function take(ticket: number, snapshot: Snapshot, validator: string | null) {
    const changes = answered(ticket);
    if (ticket > applied) {
      applied = ticket;
      etag = validator;
      changes.snapshot = snapshot;
      // The interface benchmark times the screens' drawing from here.
      performance.mark("trevanto:snapshot-applied");
    }
    update(changes);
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

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async refresh() {
      const ticket = ++started;
      try {
        const load = await loadState(etag);
        if (load.changed) take(ticket, load.snapshot, load.etag);
        else update(answered(ticket));
      } catch (error) {
        loadFailed(ticket, error);
      }
    },
    async change(send) {
      const ticket = ++started;
      const answer = await send();
      if (answer.state) take(ticket, answer.state, null);
      else update(answered(ticket));
      return answer;
    },
    apply(snapshot) {
      take(++started, snapshot, null);
    },
  };
}
