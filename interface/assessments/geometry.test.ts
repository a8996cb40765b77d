import { describe, expect, it } from "vitest";
import { DONUT, donutProgressPath } from "./geometry";

// Every end point a path command names, as [x, y].
function pointsOf(path: string): [number, number][] {
  const points: [number, number][] = [];
  for (const [, command, args] of path.matchAll(/([MLAZ])([^MLAZ]*)/g)) {
    const numbers = args.split(/[ ,]+/).filter(Boolean).map(Number);
    if (command === "M" || command === "L") points.push([numbers[0], numbers[1]]);
    if (command === "A") points.push([numbers[5], numbers[6]]);
  }
  return points;
}

// Clockwise from the top, in 0–2π.
function angleOf([x, y]: [number, number]): number {
  const angle = Math.atan2(x, -y);
  return angle < -1e-9 ? angle + 2 * Math.PI : Math.max(0, angle);
}

describe("coverage ring", () => {
  it.each([0, -20, Number.NaN])("draws nothing at %s %%", (percent) => {
    expect(donutProgressPath(percent)).toBe("");
  });

  it.each([
    { percent: 37, reach: 0.37 },
    { percent: 62.5, reach: 0.625 },
  ])(
    "at $percent % the band stays in its sector from the top clockwise",
    ({ percent, reach }) => {
      const end = reach * 2 * Math.PI;
      const points = pointsOf(donutProgressPath(percent));
      expect(points.length).toBeGreaterThan(3);
      for (const point of points) {
        const radius = Math.hypot(...point);
        expect(radius).toBeGreaterThanOrEqual(DONUT.radius - DONUT.band / 2 - 0.01);
        expect(radius).toBeLessThanOrEqual(DONUT.radius + DONUT.band / 2 + 0.01);
        expect(angleOf(point)).toBeLessThanOrEqual(end + 1e-3);
      }
      const angles = points.map(angleOf);
      // The rounded ends reach within one band width of either end.
      expect(Math.min(...angles)).toBeLessThan(DONUT.band / DONUT.radius);
      expect(Math.max(...angles)).toBeGreaterThan(end - DONUT.band / DONUT.radius);
    },
  );

  it.each([100, 140])("closes the whole ring at %s %%", (percent) => {
    const path = donutProgressPath(percent);
    expect(path).toBe(donutProgressPath(100));
    const radii = pointsOf(path).map((point) => Math.hypot(...point));
    expect(Math.min(...radii)).toBeCloseTo(DONUT.radius - DONUT.band / 2);
    expect(Math.max(...radii)).toBeCloseTo(DONUT.radius + DONUT.band / 2);
  });
});
