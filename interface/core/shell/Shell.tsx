import { useCallback, useEffect, useRef, useState } from "react";
import { useAuth } from "../auth";
import type { Id, Snapshot } from "../contract";
import { useServerAddress } from "../useServerAddress";
import { Header } from "./Header";
import { LoadCard } from "./LoadCard";
import {
  pendingReviewCount,
  type Navigate,
  type Screens,
  type SectionId,
  type WipeDialogProps,
} from "./sections";
import "./shell.css";
import { StatusStrip } from "./StatusStrip";
import { UNAVAILABLE_SCREENS, UnavailableWipeDialog } from "./Unavailable";
import { usePoll, useSnapshotHolder } from "./useSnapshot";

const POLL_MS = 30_000;
const LARGE_TEXT_KEY = "tv-large-text";

function readLargeText(): boolean {
  try {
    return localStorage.getItem(LARGE_TEXT_KEY) === "1";
  } catch {
    return false;
  }
}

function useLargeText(): [boolean, () => void] {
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

export interface ShellProps {
  screens?: Screens;
  WipeDialog?: React.ComponentType<WipeDialogProps>;
  /** Runs once, with the first snapshot the shell holds after it opens. */
  onFirstSnapshot?: (
    snapshot: Snapshot,
    applySnapshot: (snapshot: Snapshot) => void,
  ) => void;
}

/** What a signed-in user sees; owns the snapshot while it is open. */
export function Shell({
  screens = {},
  WipeDialog = UnavailableWipeDialog,
  onFirstSnapshot,
}: ShellProps) {
  const { user, signOut } = useAuth();
  const { snapshot, loadError, serverOnline, applySnapshot, refresh } =
    useSnapshotHolder();
  const serverAddress = useServerAddress();
  const [largeText, toggleLargeText] = useLargeText();
  const [active, setActive] = useState<SectionId>("candidatos");
  const [initial, setInitial] = useState<{
    candidateId: Id | null;
    positionId: Id | null;
  }>({ candidateId: null, positionId: null });
  const [wipeOpen, setWipeOpen] = useState(false);
  const synchronised = useRef(false);

  useEffect(() => {
    void refresh();
  }, [refresh]);
  usePoll(refresh, POLL_MS);

  useEffect(() => {
    if (!snapshot || synchronised.current) return;
    synchronised.current = true;
    onFirstSnapshot?.(snapshot, applySnapshot);
  }, [snapshot, applySnapshot, onFirstSnapshot]);

  useEffect(() => {
    function onKey(event: KeyboardEvent) {
      if (!isWipeShortcut(event)) return;
      event.preventDefault();
      event.stopPropagation();
      setWipeOpen(true);
    }
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const navigate = useCallback<Navigate>((section, candidateId, positionId) => {
    setInitial({
      candidateId: candidateId ?? null,
      positionId: positionId ?? null,
    });
    setActive(section);
    window.scrollTo({ top: 0, behavior: "smooth" });
  }, []);

  const wipeDone = useCallback(
    (next: Snapshot) => {
      applySnapshot(next);
      setWipeOpen(false);
      navigate("candidatos");
    },
    [applySnapshot, navigate],
  );

  const wipeDialog = wipeOpen && (
    <WipeDialog onClose={() => setWipeOpen(false)} onDone={wipeDone} />
  );

  if (!snapshot) {
    return (
      <>
        <LoadCard loadError={loadError} onRetry={refresh} onSignOut={signOut} />
        {wipeDialog}
      </>
    );
  }

  const Screen = screens[active] ?? UNAVAILABLE_SCREENS[active];
  return (
    <div className="tv-shell">
      <Header
        companyName={snapshot.companyName}
        active={active}
        pendingReview={pendingReviewCount(snapshot)}
        onChoose={(section) => navigate(section)}
      />
      <StatusStrip
        fullName={user?.fullName || snapshot.currentUser.fullName}
        jobTitle={user?.jobTitle || snapshot.currentUser.jobTitle}
        aiQueue={snapshot.aiQueue}
        serverOnline={serverOnline}
        serverAddress={serverAddress}
        largeText={largeText}
        onToggleLargeText={toggleLargeText}
        onSignOut={signOut}
      />
      <main className="tv-main">
        <Screen
          snapshot={snapshot}
          applySnapshot={applySnapshot}
          refresh={refresh}
          navigate={navigate}
          initialCandidateId={initial.candidateId}
          initialPositionId={initial.positionId}
        />
      </main>
      {wipeDialog}
    </div>
  );
}
