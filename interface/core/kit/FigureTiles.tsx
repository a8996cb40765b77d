import type { ReactNode } from "react";

export type FigureTone = "ink" | "accent" | "sage" | "blue" | "amber" | "red" | "muted";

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
 * lines; as many tiles per row as fit, never narrower than 10 rem.
 */
export function FigureTiles({
  figures,
  className,
}: {
  figures: readonly Figure[];
  className?: string;
}) {
  return (
    <dl className={`tv-figures${className ? ` ${className}` : ""}`}>
      {figures.map((figure) => (
        <div key={figure.label} className="tv-figures__tile">
          <dt className="tv-figures__label">{figure.label}</dt>
          <dd
            className={`tv-figures__value tv-figures__value--${figure.tone ?? "ink"}${figure.name ? " tv-figures__value--name" : ""}`}
            title={figure.name}
          >
            {figure.value}
          </dd>
          {figure.detail !== undefined && (
            <dd className="tv-figures__detail" title={figure.detailTitle}>
              {figure.detail}
            </dd>
          )}
          {figure.note !== undefined && (
            <dd className="tv-figures__note">{figure.note}</dd>
          )}
        </div>
      ))}
    </dl>
  );
}
