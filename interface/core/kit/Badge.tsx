import type { ReactNode } from "react";

export type BadgeTone =
  "neutral" | "accent" | "green" | "red" | "blue" | "amber";

export function Badge({
  tone = "neutral",
  title,
  children,
}: {
  tone?: BadgeTone;
  title?: string;
  children: ReactNode;
}) {
  return (
    <span className={`tv-badge tv-badge--${tone}`} title={title}>
      {children}
    </span>
  );
}
