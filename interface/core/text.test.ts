// @vitest-environment node
import { expect, it } from "vitest";
import { compareEs, listText, parseListText, percent } from "./text";

it.each([
  ["", []],
  ["Inglés, Quechua", ["Inglés", "Quechua"]],
  [
    " A-IIb ;Trabajo en altura\n\nRigging ,, ",
    ["A-IIb", "Trabajo en altura", "Rigging"],
  ],
  ["uno\r\ndos", ["uno", "dos"]],
])("list text %j gives %j", (text, items) => {
  expect(parseListText(text)).toEqual(items);
  expect(listText(items)).toBe(items.join(", "));
});

it("sorts in Spanish order", () => {
  expect(["Ñuñez", "Nuñez", "ávila", "Zapata", "Azul"].sort(compareEs)).toEqual(
    ["ávila", "Azul", "Nuñez", "Ñuñez", "Zapata"],
  );
});

it.each([
  [1, 8, 13],
  [1, 2, 50],
  [0, 0, 0],
  [2, 3, 67],
])("%i of %i is %i %", (part, whole, result) => {
  expect(percent(part, whole)).toBe(result);
});
