import { X } from "lucide-react";
import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { IconButton } from "./Button";
import "./Modal.css";

export type ModalWidth = "28rem" | "32rem" | "42rem" | "56rem";

const FOCUSABLE =
  'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

function useFocusInside(panel: React.RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const node = panel.current;
    // A control of the content that took focus itself keeps it.
    if (node && !node.contains(document.activeElement)) node.focus();
    return () => {
      if (before?.isConnected) before.focus();
    };
  }, [panel]);
}

function keepTabInside(event: React.KeyboardEvent<HTMLDivElement>) {
  if (event.key !== "Tab") return;
  const items = [
    ...event.currentTarget.querySelectorAll<HTMLElement>(FOCUSABLE),
  ];
  if (items.length === 0) return;
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  if (event.shiftKey && (active === first || active === event.currentTarget)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}

/**
 * A dialog over a dark veil. Pressing the veil or Escape closes it, unless
 * `dismissible` is false (a form that would lose what was typed); every
 * open dialog hears Escape, so one press closes them all.
 */
export function Modal({
  title,
  subtitle,
  children,
  footer,
  width = "32rem",
  dismissible = true,
  onClose,
}: {
  title: string;
  subtitle?: ReactNode;
  children: ReactNode;
  footer?: ReactNode;
  width?: ModalWidth;
  dismissible?: boolean;
  onClose: () => void;
}) {
  const id = useId();
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = dismissible ? onClose : () => {};
  useFocusInside(panel);

  useEffect(() => {
    function onKey(event: KeyboardEvent) {
      if (event.key === "Escape") close.current();
    }
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return createPortal(
    <div
      className="tv-veil"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close.current();
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={`${id}-title`}
        aria-describedby={subtitle ? `${id}-subtitle` : undefined}
        tabIndex={-1}
        className="tv-modal"
        style={{ width: `min(${width}, calc(100vw - 2rem))` }}
        onKeyDown={keepTabInside}
      >
        <div className="tv-modal__header">
          <div>
            <h2 id={`${id}-title`} className="tv-modal__title">
              {title}
            </h2>
            {subtitle && (
              <p id={`${id}-subtitle`} className="tv-modal__subtitle">
                {subtitle}
              </p>
            )}
          </div>
          <IconButton icon={X} label="Cerrar" onClick={onClose} />
        </div>
        <div className="tv-modal__body">{children}</div>
        {footer && <div className="tv-modal__footer">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
