import type { ReactNode } from "react";
import "./BarList.css";

export type BarTone = "accent" | "sage" | "faint" | "grey";

export interface Bar {
  key: string;
  label: ReactNode;
  /** The whole label, shown on hover when the line cuts it. */
  title?: string;
  /** What the bar stands for, in words and figures, at the line's end. */
  figure: ReactNode;
  /** How full the bar is, 0–100. */
  share: number;
  tone?: BarTone;
}

/**
 * Labelled figures, each over a thin track filled to its share; `ordered`
 * when the order is a ranking. `compact` for a side panel; `detailed` when a
 * line carries several figures, which then go under the label as the line
 * runs short instead of cutting it.
 */
export function BarList({
  bars,
  ordered = false,
  compact = false,
  detailed = false,
  label,
}: {
  bars: readonly Bar[];
  ordered?: boolean;
  compact?: boolean;
  detailed?: boolean;
  label?: string;
}) {
  const List = ordered ? "ol" : "ul";
  const form = [compact && "tv-bars--compact", detailed && "tv-bars--detailed"];
  return (
    <List
      className={["tv-bars", ...form].filter(Boolean).join(" ")}
      aria-label={label}
    >
      {bars.map((bar) => (
        <li key={bar.key}>
          <div className="tv-bars__line">
            <span className="tv-bars__label" title={bar.title}>
              {bar.label}
            </span>
            <span className="tv-bars__figure">{bar.figure}</span>
          </div>
          <div className="tv-bars__track" aria-hidden="true">
            <div
              className={`tv-bars__fill tv-bars__fill--${bar.tone ?? "accent"}`}
              style={{ width: `${Math.min(100, Math.max(0, bar.share))}%` }}
            />
          </div>
        </li>
      ))}
    </List>
  );
}
