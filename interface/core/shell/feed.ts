import type { SnapshotStore } from "../snapshot";

export interface FeedTiming {
  /** Seconds the server may hold a request for a change. */
  waitSeconds: number;
  /** The poll that stands in while held requests fail. */
  pollMs: number;
  /** Least time between the starts of two held requests. */
  gapMs: number;
  /** The first pause before a failed held request is tried again; it doubles. */
  retryMs: number;
  retryMostMs: number;
}

export const FEED_TIMING: FeedTiming = {
  waitSeconds: 25,
  pollMs: 30_000,
  gapMs: 500,
  retryMs: 2_000,
  retryMostMs: 60_000,
};

const isHidden = () => document.visibilityState === "hidden";

/**
 * Keeps the store's snapshot current while the page is visible: one request
 * open at a time that the server holds until something changes, asked again
 * after each answer, so others' changes show within moments. While it
 * fails, the 30-second poll stands in and the held request is tried again
 * after a pause that doubles. Nothing is asked while the page is hidden;
 * a server whose snapshot carries no version is only polled. Answers the
 * stopping.
 */
export function startFeed(
  store: SnapshotStore,
  timing: FeedTiming = FEED_TIMING,
): () => void {
  let stopped = false;
  let working = false;
  let retry = 0;
  let asking: AbortController | null = null;
  let next: ReturnType<typeof setTimeout> | undefined;

  const idle = () => !stopped && !asking && next === undefined && !isHidden();

  function askIn(ms: number) {
    next = setTimeout(() => {
      next = undefined;
      void ask();
    }, ms);
  }

  async function ask() {
    if (!idle() || store.version() === null) return;
    const own = new AbortController();
    asking = own;
    const began = Date.now();
    const outcome = await store.hold(timing.waitSeconds, own.signal);
    if (asking !== own) return;
    asking = null;
    if (stopped || outcome === "cancelled") return;
    if (outcome === "failed") {
      working = false;
      retry = Math.min(retry ? retry * 2 : timing.retryMs, timing.retryMostMs);
      askIn(retry);
    } else {
      working = true;
      retry = 0;
      askIn(Math.max(0, timing.gapMs - (Date.now() - began)));
    }
  }

  function onVisibility() {
    if (!isHidden()) return void ask();
    asking?.abort();
    asking = null;
    clearTimeout(next);
    next = undefined;
  }

  const poll = setInterval(() => {
    if (!working && !isHidden()) void store.refresh();
  }, timing.pollMs);
  // The first versioned snapshot starts the held requests.
  const unsubscribe = store.subscribe(() => void ask());
  document.addEventListener("visibilitychange", onVisibility);
  void ask();

  return () => {
    stopped = true;
    asking?.abort();
    clearTimeout(next);
    clearInterval(poll);
    unsubscribe();
    document.removeEventListener("visibilitychange", onVisibility);
  };
}
