import { scaleLinear } from "d3-scale";
import { arc } from "d3-shape";

/** Clamps a percent (or score) to 0–100; anything not a number counts as 0. */
export function clampPercent(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

// The coverage ring on its 128 × 128 canvas: a 12-unit band around radius 50.
export const DONUT = {
  size: 128,
  centre: 64,
  radius: 50,
  band: 12,
} as const;

const donutArc = arc<{ endAngle: number }>()
  .innerRadius(DONUT.radius - DONUT.band / 2)
  .outerRadius(DONUT.radius + DONUT.band / 2)
  // Half the band rounds both ends, like a round line cap.
  .cornerRadius(DONUT.band / 2)
  .startAngle(0);

/**
 * The progress band of the coverage ring, from the top clockwise, relative
 * to the ring's centre; empty when nothing is covered.
 */
export function donutProgressPath(percent: number): string {
  const share = clampPercent(percent) / 100;
  if (share === 0) return "";
  return donutArc({ endAngle: share * 2 * Math.PI }) ?? "";
}

// The psychometric radar on its 280 × 280 canvas.
export const RADAR = {
  size: 280,
  centre: 140,
  radius: 72,
  // Labels stand beyond the outer ring, on the axis.
  labelRadius: 72 * 1.3,
  rings: [25, 50, 75, 100],
  benchmark: 80,
} as const;

export type Point = [x: string, y: string];

function coordinate(value: number): string {
  return value.toFixed(1);
}

function rawRadarPoint(axis: number, axes: number, radius: number) {
  const angle = (2 * Math.PI * axis) / axes - Math.PI / 2;
  return {
    x: RADAR.centre + radius * Math.cos(angle),
    y: RADAR.centre + radius * Math.sin(angle),
  };
}

/**
 * Where a value lies on axis `axis` of `axes`, clockwise from straight up;
 * the value is clamped to 0–100, the coordinates written with one decimal.
 */
export function radarPoint(axis: number, axes: number, value: number): Point {
  const radius = (clampPercent(value) / 100) * RADAR.radius;
  const { x, y } = rawRadarPoint(axis, axes, radius);
  return [coordinate(x), coordinate(y)];
}

/** The `points` of the polygon through one value per axis. */
export function radarPolygon(values: readonly number[]): string {
  return values
    .map((value, axis) => radarPoint(axis, values.length, value).join(","))
    .join(" ");
}

export interface RadarLabel {
  x: string;
  nameY: string;
  valueY: string;
  anchor: "start" | "middle" | "end";
}

/** Axis name and value beyond the outer ring, anchored away from the chart. */
export function radarLabel(axis: number, axes: number): RadarLabel {
  const { x, y } = rawRadarPoint(axis, axes, RADAR.labelRadius);
  const offset = x - RADAR.centre;
  const anchor =
    Math.abs(offset) <= 12 ? "middle" : offset > 0 ? "start" : "end";
  const nameY = y < 80 ? y - 8 : y - 3;
  return {
    x: coordinate(x),
    nameY: coordinate(nameY),
    valueY: coordinate(nameY + 12),
    anchor,
  };
}

// The source comparison: 176 units high, groups of three bars 92 units apart.
export const BARS = {
  height: 176,
  minWidth: 520,
  groupStep: 92,
  firstGroup: 36,
  top: 18,
  baseline: 134,
  barWidth: 16,
  barStep: 20,
  minBarHeight: 2,
  nameLength: 13,
} as const;

/** The canvas width for `sources` groups; never under 520 units. */
export function barsWidth(sources: number): number {
  return Math.max(BARS.minWidth, BARS.groupStep * sources + 24);
}

/** The scale's top: the largest value shown, and at least 10. */
export function barsTop(values: readonly number[]): number {
  return Math.max(10, ...values);
}

/** Bar heights for values on a scale topped at `top`; never under 2 units. */
export function barHeightScale(top: number) {
  const height = scaleLinear()
    .domain([0, top])
    .range([0, BARS.baseline - BARS.top]);
  return (value: number) => Math.max(BARS.minBarHeight, height(value));
}

/** Where group `k` begins. */
export function groupStart(k: number): number {
  return BARS.firstGroup + BARS.groupStep * k;
}

/** A name of more than 13 characters keeps its first 12 and an ellipsis. */
export function shortSourceName(name: string): string {
  const characters = Array.from(name);
  return characters.length > BARS.nameLength
    ? `${characters.slice(0, BARS.nameLength - 1).join("")}…`
    : name;
}
