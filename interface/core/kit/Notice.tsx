import {
  CircleAlert,
  CircleCheck,
  Info,
  TriangleAlert,
  X,
  type LucideIcon,
} from "lucide-react";
import type { ReactNode } from "react";
import { IconButton } from "./Button";
import "./Notice.css";

export type NoticeKind = "info" | "warning" | "error" | "success";

const SYMBOLS: Record<NoticeKind, LucideIcon> = {
  info: Info,
  warning: TriangleAlert,
  error: CircleAlert,
  success: CircleCheck,
};

export function Notice({
  kind = "info",
  children,
  action,
  onDismiss,
}: {
  kind?: NoticeKind;
  children: ReactNode;
  action?: ReactNode;
  onDismiss?: () => void;
}) {
  const Symbol = SYMBOLS[kind];
  return (
    <div
      className={`tv-notice tv-notice--${kind}`}
      role={kind === "error" ? "alert" : "status"}
    >
      <Symbol className="tv-notice__symbol" size={18} aria-hidden="true" />
      <div className="tv-notice__content">{children}</div>
      {action && <div className="tv-notice__action">{action}</div>}
      {onDismiss && (
        <IconButton icon={X} label="Cerrar aviso" onClick={onDismiss} />
      )}
    </div>
  );
}
