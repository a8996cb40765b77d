import type { ReactNode } from "react";
import "./FigureTiles.css";

export type FigureTone = "ink" | "accent" | "sage" | "green" | "blue" | "amber" | "red" | "muted";

export interface Figure {
  label: string;
  value: ReactNode;
  /** A line under the figure. */
  detail?: ReactNode;
  /** Small print under the detail. */
  note?: ReactNode;
  tone?: FigureTone;
  /** The figure is a name: one line, cut with an ellipsis, told in full on hover. */
  name?: string;
  detailTitle?: string;
}

/**
 * A band of key figures, each a tile with its label, figure and optional
 * lines; as many tiles per row as fit, never narrower than 10 rem (7.5 rem
 * when `compact`, for a dialog).
 */
export function FigureTiles({
  figures,
  compact = false,
  className,
}: {
  figures: readonly Figure[];
  compact?: boolean;
  className?: string;
}) {
  const classes = ["tv-figure-tiles", compact && "tv-figure-tiles--compact", className];
  return (
    <dl className={classes.filter(Boolean).join(" ")}>
      {figures.map((figure) => (
        <div key={figure.label} className="tv-figure-tiles__tile">
          <dt className="tv-figure-tiles__label">{figure.label}</dt>
          <dd
            className={`tv-figure-tiles__value tv-figure-tiles__value--${figure.tone ?? "ink"}${figure.name ? " tv-figure-tiles__value--name" : ""}`}
            title={figure.name}
          >
            {figure.value}
          </dd>
          {figure.detail !== undefined && (
            <dd className="tv-figure-tiles__detail" title={figure.detailTitle}>
              {figure.detail}
            </dd>
          )}
          {figure.note !== undefined && (
            <dd className="tv-figure-tiles__note">{figure.note}</dd>
          )}
        </div>
      ))}
    </dl>
  );
}
