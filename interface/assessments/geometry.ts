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
