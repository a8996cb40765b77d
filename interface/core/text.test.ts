// @vitest-environment node
import { expect, it } from "vitest";
import {
  compareEs,
  listText,
  parseListText,
  percent,
  sheetFileName,
} from "./text";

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
  [1, 3, 33],
  [3, 4, 75],
  [7, 7, 100],
  [29, 200, 15],
  [72.5, 100, 73],
  [5, 4, 100],
  [5, 0, 0],
  [-1, 4, 0],
  [3, -4, 0],
  [Number.NaN, 4, 0],
])("%d of %d is %i %", (part, whole, result) => {
  expect(percent(part, whole)).toBe(result);
});

it.each([
  ["Ana  María Ruiz", "Ficha_Ana_María_Ruiz.doc"],
  ["Luis\tApaza \n Quispe", "Ficha_Luis_Apaza_Quispe.doc"],
  [" Rosa ", "Ficha_Rosa.doc"],
])("the Word sheet of %j is %s", (name, file) => {
  expect(sheetFileName(name)).toBe(file);
});
