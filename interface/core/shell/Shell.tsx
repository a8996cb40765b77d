import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { holdState } from "../api";
import { useAuth } from "../auth";
import type { Id } from "../contract";
import {
  createSnapshotStore,
  selectPendingReviewCount,
  SnapshotProvider,
  useSnapshotState,
  type SnapshotStore,
} from "../snapshot";
import { useServerAddress } from "../useServerAddress";
import { DialogHost, useDialogs } from "./dialogs";
import { useLargeText, useWipeShortcut } from "./effects";
import { startFeed } from "./feed";
import { Header } from "./Header";
import { LoadCard } from "./LoadCard";
import type {
  Navigate,
  Sections,
  SectionId,
  WipeDialogProps,
} from "./sections";
import "./shell.css";
import { StatusStrip } from "./StatusStrip";
import { UNAVAILABLE_SCREENS, UnavailableWipeDialog } from "./Unavailable";

export interface ShellProps {
  sections?: Sections;
  WipeDialog?: React.ComponentType<WipeDialogProps>;
}

function useNavigation() {
  const [active, setActive] = useState<SectionId>("candidatos");
  const [initial, setInitial] = useState<{
    candidateId: Id | null;
    positionId: Id | null;
  }>({ candidateId: null, positionId: null });
  const [visit, setVisit] = useState(0);
  const navigate = useCallback<Navigate>((section, candidateId, positionId) => {
    setInitial({
      candidateId: candidateId ?? null,
      positionId: positionId ?? null,
    });
    setActive(section);
    setVisit((count) => count + 1);
  }, []);
  // Once the section is drawn, so a shorter page cannot stop the scroll
  // half-way and leave the new section where the old one was left.
  useLayoutEffect(() => {
    if (visit > 0) window.scrollTo({ top: 0, behavior: "instant" });
  }, [visit]);
  return { active, initial, navigate };
}

function useOpening(store: SnapshotStore, onOpen: Sections["onOpen"]) {
  const { snapshot } = useSnapshotState();
  const opened = useRef(false);
  useEffect(() => {
    void store.refresh();
  }, [store]);
  useEffect(() => holdState(store), [store]);
  useEffect(() => startFeed(store), [store]);
  useEffect(() => {
    if (!snapshot || opened.current) return;
    opened.current = true;
    onOpen?.(snapshot, store.refresh);
  }, [snapshot, store, onOpen]);
}

// One wipe dialog at a time, however often the keys are pressed.
function useWipeDialog(
  WipeDialog: React.ComponentType<WipeDialogProps>,
  onDone: () => void,
) {
  const dialogs = useDialogs();
  const open = useRef(false);
  useWipeShortcut(() => {
    if (open.current) return;
    open.current = true;
    dialogs.open((close) => {
      const finish = () => {
        open.current = false;
        close();
      };
      return (
        <WipeDialog
          onClose={finish}
          onDone={() => {
            finish();
            onDone();
          }}
        />
      );
    });
  });
}

function ShellView({
  store,
  sections = { screens: {} },
  WipeDialog = UnavailableWipeDialog,
}: ShellProps & { store: SnapshotStore }) {
  const { user, signOut } = useAuth();
  const { snapshot, loadError, serverOnline } = useSnapshotState();
  const serverAddress = useServerAddress();
  const [largeText, toggleLargeText] = useLargeText();
  const { active, initial, navigate } = useNavigation();
  useOpening(store, sections.onOpen);

  useWipeDialog(WipeDialog, () => navigate("candidatos"));

  if (!snapshot) {
    return (
      <LoadCard
        loadError={loadError}
        onRetry={store.refresh}
        onSignOut={signOut}
      />
    );
  }

  const Screen = sections.screens[active] ?? UNAVAILABLE_SCREENS[active];
  return (
    <div className="tv-shell">
      <Header
        companyName={snapshot.companyName}
        active={active}
        pendingReview={selectPendingReviewCount(snapshot)}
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
          refresh={store.refresh}
          navigate={navigate}
          initialCandidateId={initial.candidateId}
          initialPositionId={initial.positionId}
        />
      </main>
    </div>
  );
}

/**
 * What a signed-in user sees. Owns the snapshot while it is open, in a store
 * that screens reach through the snapshot hooks, and the dialog host.
 */
export function Shell(props: ShellProps) {
  const [store] = useState(createSnapshotStore);
  return (
    <SnapshotProvider store={store}>
      <DialogHost>
        <ShellView {...props} store={store} />
      </DialogHost>
    </SnapshotProvider>
  );
}
