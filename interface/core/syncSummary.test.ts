import { expect, it, vi } from "vitest";
import {
  announceSyncSummary,
  onSyncSummary,
  type SyncSummary,
} from "./syncSummary";

it("carries the summary as the window event trevanto:sync-summary", () => {
  const summary = {
    root: "C:\\CV",
    origin: "sync_local",
    scanned: 2,
  } as SyncSummary;
  const raw = vi.fn();
  const listener = vi.fn();
  window.addEventListener("trevanto:sync-summary", raw);
  const stop = onSyncSummary(listener);

  announceSyncSummary(summary);
  stop();
  announceSyncSummary(summary);

  expect(listener.mock.calls).toEqual([[summary]]);
  expect(raw).toHaveBeenCalledTimes(2);
  expect((raw.mock.calls[0][0] as CustomEvent).detail).toBe(summary);
});
