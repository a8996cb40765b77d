import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";
import { errorText } from "./api";

export interface SideFetch<T> {
  /** The last answer, kept while a newer one loads; null before the first. */
  data: T | null;
  loading: boolean;
  error: string | null;
  /** Loads again now. */
  reload: () => void;
}

/**
 * Something a screen reads beside the snapshot (a page of the audit log, the
 * local settings), loaded when the caller mounts and whenever `deps` change.
 * An answer that arrives after the caller left, or after a newer load began,
 * is dropped.
 */
export function useSideFetch<T>(
  load: () => Promise<T>,
  deps: DependencyList,
): SideFetch<T> {
  // The answer with what it was loaded for: until the effect below starts a load for new
  // `deps`, one render shows them beside the old answer, which must not pass for theirs.
  const [answer, setAnswer] = useState<{ data: T; deps: DependencyList } | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [asked, setAsked] = useState(0);
  const latest = useRef(load);
  latest.current = load;

  useEffect(() => {
    let live = true;
    setLoading(true);
    setError(null);
    latest
      .current()
      .then((data) => {
        if (live) setAnswer({ data, deps });
      })
      .catch((failure: unknown) => {
        if (live) setError(errorText(failure));
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
    // The caller names what the load depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, asked]);

  const reload = useCallback(() => setAsked((n) => n + 1), []);
  const stale = answer !== null && !sameDeps(answer.deps, deps);
  return { data: answer?.data ?? null, loading: loading || stale, error, reload };
}

function sameDeps(a: DependencyList, b: DependencyList): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}
