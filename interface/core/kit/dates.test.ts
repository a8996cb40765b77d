// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  formatDate,
  formatDateTime,
  formatShortDateTime,
  formatTime,
} from "./dates";

const morning = new Date(2025, 0, 5, 7, 3).toISOString();
const evening = new Date(2025, 10, 25, 17, 45).toISOString();

describe.each([
  {
    name: "date and time",
    format: formatDateTime,
    empty: "—",
    a: "05/01/2025, 07:03",
    b: "25/11/2025, 17:45",
  },
  {
    name: "short date and time",
    format: formatShortDateTime,
    empty: "—",
    a: "5/01/25, 07:03",
    b: "25/11/25, 17:45",
  },
  {
    name: "date",
    format: formatDate,
    empty: "—",
    a: "5/1/2025",
    b: "25/11/2025",
  },
  {
    name: "time of day",
    format: formatTime,
    empty: "",
    a: "07:03",
    b: "17:45",
  },
])("$name", ({ format, empty, a, b }) => {
  it.each([
    [morning, a],
    [evening, b],
    [null, empty],
    [undefined, empty],
    ["", empty],
    ["mañana", "mañana"],
  ])("%j → %j", (value, text) => {
    expect(format(value)).toBe(text);
  });
});
