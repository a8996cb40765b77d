import type { ReactNode } from "react";
import type { StatusTone } from "./status";
import "./candidates.css";

/** A small bordered label in one of the status tones. */
export function StatusLabel({
  tone,
  title,
  children,
}: {
  tone: StatusTone;
  title?: string;
  children: ReactNode;
}) {
  return (
    <span className={`tv-status tv-status--${tone}`} title={title}>
      {children}
    </span>
  );
}
