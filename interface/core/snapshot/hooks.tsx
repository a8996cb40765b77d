import {
  createContext,
  useCallback,
  useContext,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import { errorText } from "../api";
import type { Snapshot, StateDelta } from "../contract";
import { showToast } from "../kit";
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

export interface Change {
  /**
   * Sends `send` unless a call of this hook is running; applies the answer's
   * `state` and answers its other members, or null when it did not run or
   * failed. A failure shows the server's text as an error toast, or goes to
   * `onError` when the hook was given one.
   */
  run<A extends { state?: Snapshot; stateDelta?: StateDelta }>(
    send: () => Promise<A>,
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
  onError?: (text: string) => void,
  { parallel = false }: { parallel?: boolean } = {},
): Change {
  const store = useSnapshotStore();
  const [running, setRunning] = useState(0);
  // State lands after the click that set it; the ref stops a second click
  // in the same frame.
  const count = useRef(0);
  const report = useRef(onError);
  report.current = onError;

  const run = useCallback(
    async <A extends { state?: Snapshot; stateDelta?: StateDelta }>(
      send: () => Promise<A>,
    ) => {
      if (count.current > 0 && !parallel) return null;
      count.current += 1;
      setRunning(count.current);
      try {
        const { state: _state, stateDelta: _delta, ...rest } =
          await store.change(send);
        return rest as AnswerRest<A>;
      } catch (error) {
        const text = errorText(error);
        if (report.current) report.current(text);
        else showToast(text, "error");
        return null;
      } finally {
        count.current -= 1;
        setRunning(count.current);
      }
    },
    [store, parallel],
  );
  return { run, busy: running > 0 };
}
