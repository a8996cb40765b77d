import { useCallback, useEffect, useRef, useState } from "react";

const LARGE_TEXT_KEY = "tv-large-text";

function readLargeText(): boolean {
  try {
    return localStorage.getItem(LARGE_TEXT_KEY) === "1";
  } catch {
    return false;
  }
}

export function useLargeText(): [boolean, () => void] {
  const [large, setLarge] = useState(readLargeText);
  useEffect(() => {
    document.documentElement.dataset.largeText = String(large);
  }, [large]);
  const toggle = useCallback(() => {
    try {
      localStorage.setItem(LARGE_TEXT_KEY, large ? "0" : "1");
    } catch {
      // The mode still switches for this run.
    }
    setLarge(!large);
  }, [large]);
  return [large, toggle];
}

// Ctrl+Alt+B by the key's place on the keyboard, whatever the layout.
function isWipeShortcut(event: KeyboardEvent): boolean {
  return (
    event.ctrlKey &&
    event.altKey &&
    !event.shiftKey &&
    !event.metaKey &&
    event.code === "KeyB"
  );
}

/** Runs `open` on Ctrl+Alt+B; the key press goes no further. */
export function useWipeShortcut(open: () => void): void {
  const latest = useRef(open);
  latest.current = open;
  useEffect(() => {
    function onKey(event: KeyboardEvent) {
      if (!isWipeShortcut(event)) return;
      event.preventDefault();
      event.stopPropagation();
      latest.current();
    }
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
}
