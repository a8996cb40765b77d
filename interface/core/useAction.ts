import { useCallback, useRef, useState } from "react";
import { errorText } from "./api";
import { showToast } from "./kit";

/** Where a failed action goes: the server's text, and what was thrown. */
export type ActionFailure = (text: string, error: unknown) => void;

export interface Action {
  /**
   * Runs `work` unless a run of this hook is under way; answers what it
   * answered, or null when it did not run or failed. A failure goes to this
   * run's `onError`, else to the hook's, else shows its text as an error
   * toast.
   */
  run<T>(
    work: () => Promise<T>,
    options?: { onError?: ActionFailure },
  ): Promise<T | null>;
  busy: boolean;
}

/**
 * The busy guard, error routing and busy flag of anything a click starts
 * and waits for. With `parallel` a run may start while another is under
 * way (each holds `busy` until it ends).
 */
export function useAction(
  onError?: ActionFailure,
  { parallel = false }: { parallel?: boolean } = {},
): Action {
  const [running, setRunning] = useState(0);
  // State lands after the click that set it; the ref stops a second click
  // in the same frame.
  const count = useRef(0);
  const report = useRef(onError);
  report.current = onError;

  const run = useCallback(
    async <T>(
      work: () => Promise<T>,
      options: { onError?: ActionFailure } = {},
    ): Promise<T | null> => {
      if (count.current > 0 && !parallel) return null;
      count.current += 1;
      setRunning(count.current);
      try {
        return await work();
      } catch (error) {
        const text = errorText(error);
        const failed = options.onError ?? report.current;
        if (failed) failed(text, error);
        else showToast(text, "error");
        return null;
      } finally {
        count.current -= 1;
        setRunning(count.current);
      }
    },
    [parallel],
  );
  return { run, busy: running > 0 };
}
