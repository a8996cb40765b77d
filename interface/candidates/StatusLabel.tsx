import type { ReactNode } from "react";
import { Badge, type BadgeTone } from "../core/kit";
import type { StatusTone } from "./status";

const BADGE_TONES: Record<StatusTone, BadgeTone> = {
  success: "green",
  danger: "red",
  warning: "amber",
  neutral: "neutral",
  strongSuccess: "strongGreen",
};

/** A status in the compact badge of the dense lists. */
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
    <Badge compact tone={BADGE_TONES[tone]} title={title}>
      {children}
    </Badge>
  );
}
