import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type RefObject,
} from "react";
import { undoDecision } from "../api";
import type { Candidate, Id } from "../contract";
import {
  dialogOpen,
  isTypingTarget,
  nextAfterDecision,
  reviewCommand,
  stepFrom,
  UNDO_WINDOW_MS,
  type ReviewCommand,
} from "./keys";
import { useChange } from "../snapshot";

export type KeyDecision = "Aprobado" | "Rechazado";

export type Reviewed = Pick<
  Candidate,
  | "id"
  | "fullName"
  | "decision"
  | "managerScore"
  | "managerNotes"
  | "requirementId"
>;

export interface ReviewKeysOptions<T extends Reviewed> {
  /** The applications as the list shows them. */
  order: readonly T[];
  /** The one on view. */
  shown: T | null;
  /**
   * The list's box: the arrows act while the focus is in it (or nowhere),
   * so they still scroll the rest of the screen. Each row's focusable
   * element carries `data-review-id` with its application's id.
   */
  list: RefObject<HTMLElement | null>;
  select: (id: Id) => void;
  /**
   * Records the decision as the screen's buttons do, with what they require
   * first, but without their toast; answers whether it was recorded.
   */
  decide: (application: T, decision: KeyDecision) => Promise<boolean>;
  hire: (application: T) => void;
  notes: (application: T) => void;
}

interface Undoable {
  before: Reviewed;
  decision: KeyDecision;
  at: number;
}

/** What a screen's bar shows of the keys; see ReviewKeysBar. */
export interface ReviewKeys {
  keysShown: boolean;
  hideKeys: () => void;
  /** What the last key did, or why it did nothing. */
  message: string | null;
  /** A decision made from the keyboard that U can still take back. */
  undoable: boolean;
  undo: () => Promise<void>;
}

/**
 * The review keys on a screen that lists applications: ↓/↑ (J/K) move and
 * show, A and R decide and move on, H and N hand over to the screen, U takes
 * back the last decision made here within 10 seconds, ? shows the keys.
 * Nothing happens while a field has the focus or a dialog is open.
 */
export function useReviewKeys<T extends Reviewed>(
  options: ReviewKeysOptions<T>,
): ReviewKeys {
  const [keysShown, setKeysShown] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [undoable, setUndoable] = useState<Undoable | null>(null);
  const [focusId, setFocusId] = useState<{ id: Id } | null>(null);
  const { run: runChange } = useChange();
  const deciding = useRef(false);

  const latest = useRef({ options, undoable });
  latest.current = { options, undoable };

  // The undo is offered for its window only, so the screen can say when it lapses.
  useEffect(() => {
    if (!undoable) return;
    const left = undoable.at + UNDO_WINDOW_MS - Date.now();
    const timer = setTimeout(() => setUndoable(null), Math.max(0, left));
    return () => clearTimeout(timer);
  }, [undoable]);

  // The row to focus may be drawn only after the selection renders.
  useEffect(() => {
    if (!focusId) return;
    let tries = 0;
    let frame = 0;
    const focus = () => {
      const rows =
        latest.current.options.list.current?.querySelectorAll<HTMLElement>(
          "[data-review-id]",
        ) ?? [];
      const row = [...rows].find((r) => r.dataset.reviewId === focusId.id);
      if (row) {
        row.focus();
        row.scrollIntoView?.({ block: "nearest" });
      } else if (++tries < 10) {
        frame = requestAnimationFrame(focus);
      }
    };
    focus();
    return () => cancelAnimationFrame(frame);
  }, [focusId]);

  const show = useCallback((id: Id | null) => {
    if (id === null) return;
    latest.current.options.select(id);
    setFocusId({ id });
  }, []);

  const undo = useCallback(async () => {
    const slot = latest.current.undoable;
    if (!slot || Date.now() - slot.at > UNDO_WINDOW_MS) {
      setMessage("No hay una decisión reciente del teclado que deshacer.");
      return;
    }
    const { before } = slot;
    const done = await runChange(() =>
      undoDecision(before.id, {
        decision: before.decision,
        managerScore: before.managerScore,
        managerNotes: before.managerNotes ?? "",
        requirementId: before.requirementId,
      }),
    );
    if (!done) return;
    setUndoable(null);
    setMessage(
      `Decisión deshecha: ${before.fullName} vuelve a «${before.decision}».`,
    );
    show(before.id);
  }, [runChange, show]);

  const decide = useCallback(
    async (application: T, decision: KeyDecision) => {
      if (deciding.current) return;
      const ids = latest.current.options.order.map((a) => a.id);
      deciding.current = true;
      try {
        const done = await latest.current.options.decide(application, decision);
        if (!done) return;
        // A line that changes, not a toast per decision: a tray reviewed
        // at speed would pile them up over the panel.
        setUndoable({ before: application, decision, at: Date.now() });
        setMessage(
          `Decisión registrada: ${decision} para ${application.fullName}.`,
        );
        show(nextAfterDecision(ids, application.id));
      } finally {
        deciding.current = false;
      }
    },
    [show],
  );

  useEffect(() => {
    function onKey(event: KeyboardEvent) {
      const command = reviewCommand(event);
      if (!command || event.defaultPrevented) return;
      if (isTypingTarget(event.target) || dialogOpen(document)) return;
      const { options } = latest.current;
      const active = document.activeElement;
      const arrow = event.key === "ArrowDown" || event.key === "ArrowUp";
      if (
        arrow &&
        active !== document.body &&
        !options.list.current?.contains(active)
      )
        return;
      event.preventDefault();
      const ids = options.order.map((a) => a.id);
      const shown = options.shown;
      const on = (act: (application: T) => void) => () => {
        if (shown) act(shown);
      };
      const decideOnce = (decision: KeyDecision) =>
        on((application) => {
          if (!event.repeat) void decide(application, decision);
        });
      const commands: Record<ReviewCommand, () => void> = {
        next: () => show(stepFrom(ids, shown?.id ?? null, 1)),
        previous: () => show(stepFrom(ids, shown?.id ?? null, -1)),
        approve: decideOnce("Aprobado"),
        reject: decideOnce("Rechazado"),
        hire: on(options.hire),
        notes: on(options.notes),
        undo: () => void undo(),
        keys: () => setKeysShown(true),
      };
      commands[command]();
    }
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [show, undo, decide]);

  const hideKeys = useCallback(() => setKeysShown(false), []);
  return {
    keysShown,
    hideKeys,
    message,
    undoable: undoable !== null,
    undo,
  };
}
