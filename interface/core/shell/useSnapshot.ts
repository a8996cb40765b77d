import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError, call, errorText } from "../api";
import type { Snapshot } from "../contract";

export type ServerOnline = "pending" | "yes" | "no";

interface Held {
  snapshot: Snapshot | null;
  loadError: string | null;
  serverOnline: ServerOnline;
}

/**
 * The one snapshot of the open shell. Whichever answer arrives last wins,
 * be it a load or the state of a changing call.
 */
export function useSnapshotHolder() {
  const [held, setHeld] = useState<Held>({
    snapshot: null,
    loadError: null,
    serverOnline: "pending",
  });

  const applySnapshot = useCallback((snapshot: Snapshot) => {
    setHeld((current) => ({ ...current, snapshot, serverOnline: "yes" }));
  }, []);

  const refresh = useCallback(async () => {
    try {
      const snapshot = await call<Snapshot>("/api/state");
      setHeld({ snapshot, loadError: null, serverOnline: "yes" });
    } catch (error) {
      const unreachable = error instanceof ApiError && error.status === 0;
      setHeld((current) => ({
        ...current,
        loadError: errorText(error),
        serverOnline: unreachable ? "no" : current.serverOnline,
      }));
    }
  }, []);

  return { ...held, applySnapshot, refresh };
}

/** Runs `tick` every `intervalMs`, skipping the ticks while the page is hidden. */
export function usePoll(tick: () => void, intervalMs: number): void {
  const latest = useRef(tick);
  latest.current = tick;
  useEffect(() => {
    const timer = setInterval(() => {
      if (document.visibilityState !== "hidden") latest.current();
    }, intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs]);
}
