import {
  createContext,
  useCallback,
  useContext,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import type { Snapshot, StateDelta } from "../contract";
import { useAction, type ActionFailure } from "../useAction";
import type { SnapshotState, SnapshotStore } from "./store";

const StoreContext = createContext<SnapshotStore | null>(null);

export function SnapshotProvider({
  store,
  children,
}: {
  store: SnapshotStore;
  children: ReactNode;
}) {
  return <StoreContext value={store}>{children}</StoreContext>;
}

export function useSnapshotStore(): SnapshotStore {
  const store = useContext(StoreContext);
  if (!store) throw new Error("useSnapshotStore needs a SnapshotProvider");
  return store;
}

export function useSnapshotState(): SnapshotState {
  const store = useSnapshotStore();
  return useSyncExternalStore(store.subscribe, store.getState);
}

/** The snapshot in hand; screens are shown only once there is one. */
export function useSnapshot(): Snapshot {
  const { snapshot } = useSnapshotState();
  if (!snapshot) throw new Error("useSnapshot before the first snapshot");
  return snapshot;
}

/** `select` should be one of the memoised selectors, or made by bySnapshot. */
export function useSelector<T>(select: (snapshot: Snapshot) => T): T {
  return select(useSnapshot());
}

/** What a changing call answered besides its `state` (or `stateDelta`). */
export type AnswerRest<A> = A extends unknown
  ? Omit<A, "state" | "stateDelta">
  : never;

/** Where a failed change goes: the server's text, and what was thrown. */
export type ChangeFailure = ActionFailure;

export interface Change {
  /**
   * Sends `send` unless a call of this hook is running; applies the answer's
   * `state` and answers its other members, or null when it did not run or
   * failed. A failure goes to this call's `onError`, else to the hook's,
   * else shows the server's text as an error toast.
   */
  run<A extends { state?: Snapshot; stateDelta?: StateDelta }>(
    send: () => Promise<A>,
    options?: { onError?: ChangeFailure },
  ): Promise<AnswerRest<A> | null>;
  busy: boolean;
}

/**
 * The one way a screen changes data. The store takes the request's ticket
 * when `run` is called, before anything is sent, so an answer never replaces
 * state from a request that started later. With `parallel` a call may start
 * while another runs (each holds `busy` until it ends); otherwise the hook is
 * the busy guard and a second call meanwhile does not run.
 */
export function useChange(
  onError?: ChangeFailure,
  options: { parallel?: boolean } = {},
): Change {
  const store = useSnapshotStore();
  const action = useAction(onError, options);
  const { run: runAction } = action;
  const run = useCallback(
    <A extends { state?: Snapshot; stateDelta?: StateDelta }>(
      send: () => Promise<A>,
      runOptions?: { onError?: ChangeFailure },
    ) =>
      runAction(async () => {
        const { state: _state, stateDelta: _delta, ...rest } =
          await store.change(send);
        return rest as AnswerRest<A>;
      }, runOptions),
    [store, runAction],
  );
  return { run, busy: action.busy };
}
