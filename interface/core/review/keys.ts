// The keys that review a list of applications, apart from the hook that
// listens for them: which key does what, when a key press is not for us,
// and where the selection goes.
import type { Id } from "../contract";

export type ReviewCommand =
  | "next"
  | "previous"
  | "approve"
  | "reject"
  | "hire"
  | "notes"
  | "undo"
  | "keys";

const COMMANDS: Readonly<Record<string, ReviewCommand>> = {
  ArrowDown: "next",
  j: "next",
  ArrowUp: "previous",
  k: "previous",
  a: "approve",
  r: "reject",
  h: "hire",
  n: "notes",
  u: "undo",
  "?": "keys",
};

/** How long after a decision from the keyboard U still takes it back. */
export const UNDO_WINDOW_MS = 10_000;

export interface ReviewKey {
  keys: readonly string[];
  /** A word or two, for the screen's hint line. */
  short: string;
  /** The sentence the keys dialog shows. */
  long: string;
}

export const REVIEW_KEYS: readonly ReviewKey[] = [
  { keys: ["↓", "J"], short: "siguiente", long: "Siguiente postulación" },
  { keys: ["↑", "K"], short: "anterior", long: "Postulación anterior" },
  { keys: ["A"], short: "aprobar", long: "Registrar «Aprobado»" },
  { keys: ["R"], short: "rechazar", long: "Registrar «Rechazado»" },
  {
    keys: ["H"],
    short: "contratar",
    long: "Elegir el requerimiento y contratar",
  },
  { keys: ["N"], short: "notas", long: "Ir a las notas del evaluador" },
  {
    keys: ["U"],
    short: "deshacer",
    long: "Deshacer la última decisión tomada con el teclado (hasta 10 segundos después)",
  },
  { keys: ["?"], short: "atajos", long: "Mostrar estos atajos" },
];

export const REVIEW_KEYS_NOTE =
  "Las teclas no actúan mientras escribes en un campo ni con un diálogo abierto.";

type KeyPress = Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "metaKey">;

/** The command a key press asks for; none with Ctrl, Alt or the system key held. */
export function reviewCommand(press: KeyPress): ReviewCommand | null {
  if (press.ctrlKey || press.altKey || press.metaKey) return null;
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  return Object.hasOwn(COMMANDS, key) ? COMMANDS[key] : null;
}

// Inputs nothing is typed into: a tick box keeps only Space.
const UNTYPED_INPUTS = new Set(["checkbox", "radio", "button", "submit", "reset"]);

/** A field the user types or chooses in keeps every key for itself. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement) return !UNTYPED_INPUTS.has(target.type);
  return (
    target.isContentEditable ||
    target.closest("textarea, select, [contenteditable='true']") !== null
  );
}

/** Whether a dialog holds the page: the keys then belong to it. */
export function dialogOpen(doc: Document): boolean {
  return doc.querySelector("[aria-modal='true'], dialog[open]") !== null;
}

/**
 * One step through the list from the current application; off the list, the
 * first (down) or the last (up); the ends stay where they are.
 */
export function stepFrom(
  ids: readonly Id[],
  current: Id | null,
  step: 1 | -1,
): Id | null {
  if (ids.length === 0) return null;
  const at = current === null ? -1 : ids.indexOf(current);
  if (at < 0) return step === 1 ? ids[0] : ids[ids.length - 1];
  return ids[Math.min(ids.length - 1, Math.max(0, at + step))];
}

/**
 * The application to show once `decided` is decided: the one after it in
 * the list as it was; at the end, the decided one stays.
 */
export function nextAfterDecision(ids: readonly Id[], decided: Id): Id {
  const at = ids.indexOf(decided);
  return at >= 0 && at + 1 < ids.length ? ids[at + 1] : decided;
}
