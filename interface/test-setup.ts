import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";

// Files that need no page run in plain Node (`@vitest-environment node`): there is no
// window to clean.
const hasPage = typeof window !== "undefined";

afterEach(() => {
  if (hasPage) {
    cleanup();
    delete window.__TREVANTO_BRIDGE__;
  }
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

