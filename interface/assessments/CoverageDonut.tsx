import { useId } from "react";
import { DONUT, donutProgressPath } from "./geometry";
import "./charts.css";

export interface CoverageDonutProps {
  percent: number;
  // Names the chart for assistive technology.
  title: string;
  centreText: string;
  centreSubtext: string;
  filledValue: string;
  remainingValue: string;
}

/**
 * The coverage ring with its legend. A percent outside 0–100 draws an empty
 * or a full ring while the centre still shows the text it was given.
 */
export function CoverageDonut({
  percent,
  title,
  centreText,
  centreSubtext,
  filledValue,
  remainingValue,
}: CoverageDonutProps) {
  const titleId = useId();
  const { size, centre, radius, band } = DONUT;
  return (
    <figure className="tv-as-donut" aria-labelledby={titleId}>
      <figcaption id={titleId} className="tv-visually-hidden">
        {title}
      </figcaption>
      <div className="tv-as-donut__ring">
        <svg
          width="100%"
          height="100%"
          viewBox={`0 0 ${size} ${size}`}
          role="img"
          aria-label={`${title}: ${centreText}, ${centreSubtext}`}
        >
          <title>{title}</title>
          <circle
            cx={centre}
            cy={centre}
            r={radius}
            fill="none"
            stroke="var(--color-soft)"
            strokeWidth={band}
          />
          <path
            className="tv-as-donut__progress"
            transform={`translate(${centre} ${centre})`}
            d={donutProgressPath(percent)}
            fill="var(--color-accent)"
          />
        </svg>
        <div className="tv-as-donut__centre" aria-hidden="true">
          <span className="tv-as-donut__figure tv-as-digits">{centreText}</span>
          <span className="tv-as-donut__subtext">{centreSubtext}</span>
        </div>
      </div>
      <dl className="tv-as-donut__legend">
        <div className="tv-as-donut__row">
          <dt>
            <span
              className="tv-as-chart-swatch"
              style={{ background: "var(--color-accent)" }}
              aria-hidden="true"
            />
            Plazas cubiertas
          </dt>
          <dd className="tv-as-digits">{filledValue}</dd>
        </div>
        <div className="tv-as-donut__row">
          <dt>
            <span
              className="tv-as-chart-swatch"
              style={{ background: "var(--color-input-border-alt)" }}
              aria-hidden="true"
            />
            Por cubrir
          </dt>
          <dd className="tv-as-digits">{remainingValue}</dd>
        </div>
      </dl>
    </figure>
  );
}
