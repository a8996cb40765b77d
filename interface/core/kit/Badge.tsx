import type { ReactNode } from "react";
import "./Badge.css";

export type BadgeTone =
  | "neutral"
  | "accent"
  | "green"
  | "strongGreen"
  | "red"
  | "blue"
  | "amber";

/** A label in a tone; `compact` for the dense rows of a list. */
export function Badge({
  tone = "neutral",
  compact = false,
  title,
  children,
}: {
  tone?: BadgeTone;
  compact?: boolean;
  title?: string;
  children: ReactNode;
}) {
  return (
    <span
      className={`tv-badge tv-badge--${tone}${compact ? " tv-badge--compact" : ""}`}
      title={title}
    >
      {children}
    </span>
  );
}
