import { useId, useLayoutEffect, useRef, useState } from "react";
import type { JobBoard } from "../core/contract";
import {
  BARS,
  barHeightScale,
  barsTop,
  barsWidth,
  groupStart,
  shortSourceName,
} from "./geometry";
import "./charts.css";

const DESCRIPTION =
  "Comparativa de propuestas, candidatos recibidos y preseleccionados por bolsa de trabajo";

const SERIES = [
  {
    label: "Propuestas enviadas",
    colour: "var(--color-grey-series-light)",
    value: (b: JobBoard) => b.proposalsSent,
    text: { fill: "var(--color-muted)", fontSize: 9, fontWeight: 400 },
  },
  {
    label: "Candidatos recibidos",
    colour: "var(--color-accent)",
    value: (b: JobBoard) => b.candidatesReceived,
    text: { fill: "var(--color-accent-text)", fontSize: 9.5, fontWeight: 700 },
  },
  {
    label: "Preseleccionados IA",
    colour: "var(--color-sage)",
    value: (b: JobBoard) => b.shortlistedCount,
    text: { fill: "var(--color-sage)", fontSize: 9, fontWeight: 400 },
  },
] as const;

const GRID_STEPS = [0, 0.5, 1];

/**
 * Grouped bars per source, in the order given. The canvas never gets
 * narrower than 520 units, nor 500 px on screen: the card scrolls instead.
 */
// The width the chart's box offers, in pixels (0 before layout).
function useBoxWidth(box: React.RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    setWidth(element.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, [box]);
  return width;
}

export function SourceBars({ sources }: { sources: readonly JobBoard[] }) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  // One unit is one pixel: the canvas is as wide as its box (never narrower
  // than the groups need) and the groups sit in its middle, so labels and
  // digits keep their proportions at every window size.
  const needed = barsWidth(sources.length);
  const width = Math.max(needed, useBoxWidth(box));
  const shift = Math.round((width - needed) / 2);
  const top = barsTop(
    sources.flatMap((source) => SERIES.map((s) => s.value(source))),
  );
  const height = barHeightScale(top);
  return (
    <figure className="tv-as-chart tv-as-bars">
      <div className="tv-as-chart-legend tv-as-bars__legend">
        {SERIES.map((s) => (
          <span key={s.label} className="tv-as-chart-legend__item">
            <span
              className="tv-as-chart-swatch"
              style={{ background: s.colour }}
              aria-hidden="true"
            />
            {s.label}
          </span>
        ))}
      </div>
      <div className="tv-as-bars__scroll" ref={box}>
        <svg
          className="tv-as-bars__canvas"
          viewBox={`0 0 ${width} ${BARS.height}`}
          width={width}
          height={BARS.height}
          role="img"
          aria-labelledby={titleId}
        >
          <title id={titleId}>{DESCRIPTION}</title>
          {GRID_STEPS.map((f) => {
            const y = BARS.top + (BARS.baseline - BARS.top) * (1 - f);
            return (
              <g key={f}>
                <line
                  x1={shift + 26}
                  x2={width - shift - 8}
                  y1={y}
                  y2={y}
                  stroke="var(--color-soft)"
                  strokeWidth={1}
                />
                <text
                  x={shift + 20}
                  y={y + 3}
                  textAnchor="end"
                  className="tv-as-bars__figure"
                  fill="var(--color-grey-series)"
                  fontSize={10}
                >
                  {Math.round(top * f)}
                </text>
              </g>
            );
          })}
          {sources.map((source, k) => {
            const x0 = shift + groupStart(k);
            return (
              <g key={source.id}>
                {SERIES.map((s, i) => {
                  const value = s.value(source);
                  const h = height(value);
                  const x = x0 + BARS.barStep * i;
                  const y = BARS.baseline - h;
                  return (
                    <g key={s.label}>
                      <rect
                        x={x}
                        y={y}
                        width={BARS.barWidth}
                        height={h}
                        rx={3}
                        fill={s.colour}
                      />
                      <text
                        x={x + BARS.barWidth / 2}
                        y={y - 4}
                        textAnchor="middle"
                        className="tv-as-bars__figure"
                        {...s.text}
                      >
                        {value}
                      </text>
                    </g>
                  );
                })}
                <text
                  x={x0 + 28}
                  y={150}
                  textAnchor="middle"
                  className="tv-as-bars__name"
                >
                  {shortSourceName(source.name)}
                </text>
              </g>
            );
          })}
        </svg>
      </div>
      {/* A table keeps the width of its cells whatever it is given, so a box hides it. */}
      <div className="tv-visually-hidden">
        <table>
          <caption>{DESCRIPTION}</caption>
          <thead>
            <tr>
              <th scope="col">Fuente</th>
              {SERIES.map((s) => (
                <th key={s.label} scope="col">
                  {s.label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {sources.map((source) => (
              <tr key={source.id}>
                <th scope="row">{source.name}</th>
                {SERIES.map((s) => (
                  <td key={s.label}>{s.value(source)}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </figure>
  );
}
