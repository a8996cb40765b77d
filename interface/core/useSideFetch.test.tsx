import { act, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { useSideFetch } from "./useSideFetch";

// What a screen shows in every render: the filter asked for, whether it loads, the answer.
function Probe({ answers, seen }: { answers: Map<string, Promise<string>>; seen: string[] }) {
  const [filter, setFilter] = useState("todos");
  const { data, loading } = useSideFetch(() => answers.get(filter)!, [filter]);
  seen.push(`${filter}:${loading ? "cargando" : data}`);
  return (
    <button type="button" onClick={() => setFilter("filtrados")}>
      Filtrar
    </button>
  );
}

describe("useSideFetch", () => {
  it("never shows the answer for the old request as the answer for new dependencies", async () => {
    let answerFiltered!: (value: string) => void;
    const answers = new Map<string, Promise<string>>([
      ["todos", Promise.resolve("todas las filas")],
      ["filtrados", new Promise((resolve) => (answerFiltered = resolve))],
    ]);
    const seen: string[] = [];
    render(<Probe answers={answers} seen={seen} />);
    await act(async () => {});
    expect(seen.at(-1)).toBe("todos:todas las filas");

    const before = seen.length;
    await act(async () => screen.getByRole("button", { name: "Filtrar" }).click());
    await act(async () => answerFiltered("filas filtradas"));
    const after = seen.slice(before);
    expect(after).not.toContain("filtrados:todas las filas");
    expect(after.at(-1)).toBe("filtrados:filas filtradas");
  });
});
