import { afterEach, vi } from "vitest";

// Files that need no page run in plain Node (`@vitest-environment node`): they get neither
// the page's matchers nor its clean-up, and do not pay for loading them.
const hasPage = typeof window !== "undefined";
const cleanup = hasPage ? await loadPageHelpers() : null;

async function loadPageHelpers() {
  await import("@testing-library/jest-dom/vitest");
  return (await import("@testing-library/react")).cleanup;
}

afterEach(() => {
  if (cleanup) {
    cleanup();
    delete window.__TREVANTO_BRIDGE__;
  }
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});
