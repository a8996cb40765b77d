import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { CvSnippet, snippetParts } from "./CvSnippet";

const O = "\uE000";
const C = "\uE001";

describe("a CV's snippet", () => {
  it.each([
    { snippet: `Operador de ${O}Scooptram${C}…`, parts: ["Operador de ", "[Scooptram]", "…"] },
    { snippet: `${O}José${C} ${O}Pérez${C}`, parts: ["[José]", " ", "[Pérez]"] },
    { snippet: "sin\nmarcas\t aquí", parts: ["sin marcas aquí"] },
    { snippet: `cortado ${O}al final`, parts: ["cortado ", "[al final]"] },
    { snippet: `${C}suelto`, parts: [`${C}suelto`] },
    { snippet: "", parts: [] },
  ])("$snippet", ({ snippet, parts }) => {
    expect(
      snippetParts(snippet).map((p) => (p.match ? `[${p.text}]` : p.text)),
    ).toEqual(parts);
  });

  it("shows the CV's own text as text, with the matches marked", () => {
    const { container } = render(
      <CvSnippet snippet={`<img src=x onerror=alert(1)> ${O}scoop${C}`} />,
    );
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toBe("<img src=x onerror=alert(1)> scoop");
    expect([...container.querySelectorAll("mark")].map((m) => m.textContent)).toEqual([
      "scoop",
    ]);
  });
});
