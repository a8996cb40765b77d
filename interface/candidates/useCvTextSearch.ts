import { useEffect, useState } from "react";
import { searchCvText } from "../core/api";
import type { Id } from "../core/contract";
import { useSideFetch } from "../core/useSideFetch";

// Typing pauses this long before the server is asked.
const PAUSE_MS = 300;

export interface CvTextSearch {
  /** The text searched for, once typing paused; "" when none. */
  text: string;
  /** Snippets by application, best match first; null while none is asked. */
  matches: Map<Id, string> | null;
  loading: boolean;
  error: string | null;
}

function usePaused(value: string): string {
  const [paused, setPaused] = useState(value);
  useEffect(() => {
    const handle = setTimeout(() => setPaused(value), PAUSE_MS);
    return () => clearTimeout(handle);
  }, [value]);
  return value.trim() === "" ? "" : paused.trim();
}

/**
 * Searches inside the CVs' text as the user types, once typing pauses; the
 * list shows what it finds beside the screen's own filters.
 */
export function useCvTextSearch(typed: string): CvTextSearch {
  const text = usePaused(typed);
  const found = useSideFetch(
    () =>
      text === ""
        ? Promise.resolve(null)
        : searchCvText(text).then(
            (answer) =>
              new Map(answer.results.map((r) => [r.candidateId, r.snippet])),
          ),
    [text],
  );
  return {
    text,
    matches: text === "" ? null : found.data,
    loading: text !== "" && (found.loading || text !== typed.trim()),
    error: text === "" ? null : found.error,
  };
}
