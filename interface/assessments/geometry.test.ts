// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  barHeightScale,
  barsTop,
  barsWidth,
  DONUT,
  donutProgressPath,
  groupStart,
  radarLabel,
  radarPoint,
  radarPolygon,
  shortSourceName,
} from "./geometry";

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

describe("psychometric radar", () => {
  it.each([
    { value: 0, points: ["140.0,140.0", "140.0,140.0", "140.0,140.0", "140.0,140.0", "140.0,140.0"] },
    { value: -10, points: ["140.0,140.0", "140.0,140.0", "140.0,140.0", "140.0,140.0", "140.0,140.0"] },
    { value: 50, points: ["140.0,104.0", "174.2,128.9", "161.2,169.1", "118.8,169.1", "105.8,128.9"] },
    { value: 80, points: ["140.0,82.4", "194.8,122.2", "173.9,186.6", "106.1,186.6", "85.2,122.2"] },
    { value: 100, points: ["140.0,68.0", "208.5,117.8", "182.3,198.2", "97.7,198.2", "71.5,117.8"] },
    { value: 130, points: ["140.0,68.0", "208.5,117.8", "182.3,198.2", "97.7,198.2", "71.5,117.8"] },
  ])("puts $value on the five axes clockwise from the top", ({ value, points }) => {
    expect(radarPolygon([value, value, value, value, value])).toBe(points.join(" "));
  });

  it("places each axis's own value on it, with one decimal", () => {
    expect(radarPolygon([100, 0, 50, 25.25, 100])).toBe(
      "140.0,68.0 140.0,140.0 161.2,169.1 129.3,154.7 71.5,117.8",
    );
    // Four axes: up, right, down, left.
    expect([0, 1, 2, 3].map((axis) => radarPoint(axis, 4, 100))).toEqual([
      ["140.0", "68.0"],
      ["212.0", "140.0"],
      ["140.0", "212.0"],
      ["68.0", "140.0"],
    ]);
  });

  it.each([
    { axis: 0, x: "140.0", nameY: "38.4", valueY: "50.4", anchor: "middle" },
    { axis: 1, x: "229.0", nameY: "108.1", valueY: "120.1", anchor: "start" },
    { axis: 2, x: "195.0", nameY: "212.7", valueY: "224.7", anchor: "start" },
    { axis: 3, x: "85.0", nameY: "212.7", valueY: "224.7", anchor: "end" },
    { axis: 4, x: "51.0", nameY: "108.1", valueY: "120.1", anchor: "end" },
  ])("labels axis $axis beyond the ring, anchored $anchor", (expected) => {
    const { axis, ...label } = expected;
    expect(radarLabel(axis, 5)).toEqual(label);
  });
});

describe("source comparison bars", () => {
  it.each([
    { sources: 0, width: 520 },
    { sources: 1, width: 520 },
    { sources: 3, width: 520 },
    { sources: 5, width: 520 },
    { sources: 6, width: 576 },
    { sources: 12, width: 1128 },
  ])("$sources sources span $width units", ({ sources, width }) => {
    expect(barsWidth(sources)).toBe(width);
  });

  it("starts groups 92 units apart", () => {
    expect([0, 1, 11].map(groupStart)).toEqual([36, 128, 1048]);
  });

  it.each([
    { values: [], top: 10, heights: [[0, 2], [5, 58], [10, 116]] },
    { values: [3, 40, 7], top: 40, heights: [[0, 2], [0.5, 2], [10, 29], [40, 116]] },
  ])("scales to $top with bars never under 2 units", ({ values, top, heights }) => {
    expect(barsTop(values)).toBe(top);
    const height = barHeightScale(top);
    for (const [value, expected] of heights) expect(height(value)).toBeCloseTo(expected);
  });

  it.each([
    { name: "Computrabajo", shown: "Computrabajo" },
    { name: "Bolsa Minera1", shown: "Bolsa Minera1" },
    { name: "Bolsa Mineras2", shown: "Bolsa Minera…" },
    { name: "Ñuñoa Empleos Perú", shown: "Ñuñoa Empleo…" },
  ])("shows $name as $shown", ({ name, shown }) => {
    expect(shortSourceName(name)).toBe(shown);
  });
});
