// @vitest-environment node
import { describe, expect, it } from "vitest";
import { findByFolder, folderSlug, positionFolderName } from "./folders";

describe("folderSlug", () => {
  it.each([
    ["Operador de Pala", "operador-de-pala"],
    ["  OPERADOR   DE PALA  ", "operador-de-pala"],
    ["Técnico Eléctrico Ñandú", "tecnico-electrico-nandu"],
    ["Supervisor (HSEC) 14x7", "supervisor-hsec-14x7"],
    ["jefe__de--guardia", "jefe-de-guardia"],
    ["---", ""],
    ["", ""],
    [undefined, ""],
    [null, ""],
  ])("%j → %j", (text, slug) => {
    expect(folderSlug(text)).toBe(slug);
  });
});

describe("positionFolderName", () => {
  it.each([
    ["Operador de Pala", "operador-de-pala"],
    ["a".repeat(100), "a".repeat(80)],
    // The cut lands on a "-", which goes too.
    [`${"a".repeat(79)} b`, "a".repeat(79)],
  ])("%j → %j", (name, folder) => {
    expect(positionFolderName(name)).toBe(folder);
  });
});

describe("findByFolder", () => {
  const owners = [
    { id: "a", name: "Supervisor Mina", folderName: "jefe-de-turno" },
    { id: "b", name: "Jefe de Turno", folderName: "jefe-turno-b" },
    { id: "c", name: "Mecánico", folderName: "" },
    { id: "d", name: "---", folderName: undefined },
  ];

  it.each([
    ["jefe-de-turno", "a"],
    ["JEFE DE TURNO", "a"], // another owner's plain name loses to a folder name
    ["Jefe Turno B", "b"],
    ["Supervisor  Mina", "a"],
    ["mecanico", "c"],
    ["MECÁNICO", "c"],
    ["---", undefined],
    ["", undefined],
    ["Geólogo", undefined],
  ])("%j finds %j", (folder, id) => {
    expect(findByFolder(folder, owners)?.id).toBe(id);
  });
});
