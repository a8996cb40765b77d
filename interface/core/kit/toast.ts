export type ToastKind = "ok" | "error";

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
  action?: ToastAction;
}

export const TOAST_LIFETIME_MS: Record<ToastKind, number> = {
  ok: 6000,
  error: 9000,
};

type ToastSink = (toast: Toast) => void;

let sink: ToastSink | null = null;
let nextId = 1;

/** Does nothing while no toast area is on the page. */
export function showToast(
  text: string,
  kind: ToastKind = "ok",
  action?: ToastAction,
): void {
  sink?.({ id: nextId++, kind, text, action });
}

export function attachToastSink(target: ToastSink): () => void {
  sink = target;
  return () => {
    if (sink === target) sink = null;
  };
}
