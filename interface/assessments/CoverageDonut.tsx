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
    <figure className="tv-donut" aria-labelledby={titleId}>
      <figcaption id={titleId} className="tv-visually-hidden">
        {title}
      </figcaption>
      <div className="tv-donut__ring">
        <svg
          width="144"
          height="144"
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
            stroke="#EFEFF1"
            strokeWidth={band}
          />
          <path
            className="tv-donut__progress"
            transform={`translate(${centre} ${centre})`}
            d={donutProgressPath(percent)}
            fill="#B26337"
          />
        </svg>
        <div className="tv-donut__centre" aria-hidden="true">
          <span className="tv-donut__figure tv-figures">{centreText}</span>
          <span className="tv-donut__subtext">{centreSubtext}</span>
        </div>
      </div>
      <dl className="tv-donut__legend">
        <div className="tv-donut__row">
          <dt>
            <span
              className="tv-chart-swatch"
              style={{ background: "#B26337" }}
              aria-hidden="true"
            />
            Plazas cubiertas
          </dt>
          <dd className="tv-figures">{filledValue}</dd>
        </div>
        <div className="tv-donut__row">
          <dt>
            <span
              className="tv-chart-swatch"
              style={{ background: "#D8DCE0" }}
              aria-hidden="true"
            />
            Por cubrir
          </dt>
          <dd className="tv-figures">{remainingValue}</dd>
        </div>
      </dl>
    </figure>
  );
}
