import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { AiVerdictRecord } from "../core/contract";
import { makeCandidate } from "../core/testing/snapshot";
import { AiClassification } from "./AiClassification";
import { verdictChanges, type VerdictInputs } from "./verdictChanges";

const SHA_A = "a".repeat(64);
const SHA_B = "b".repeat(64);
const subterranea = {
  title: "Experiencia en minería subterránea",
  weight: "Prioritario",
} as const;
const licencia = { title: "Licencia A-IIIb", weight: "Importante" } as const;

const base: VerdictInputs = {
  model: "meta-llama/llama-3.3-70b-instruct:free",
  promptVersion: "0123456789abcdef",
  inputSha256: SHA_A,
  criteria: [subterranea],
};

describe("verdictChanges", () => {
  it.each<[string, Partial<VerdictInputs>, string[]]>([
    ["nothing: a new answer was asked for", {}, []],
    ["the model", { model: "google/gemma-3-27b-it:free" }, ["modelo"]],
    [
      "the criteria, which is a new prompt version",
      { promptVersion: "fedcba9876543210", criteria: [subterranea, licencia] },
      ["criterios"],
    ],
    [
      "a weight, which is a change of criteria",
      {
        promptVersion: "fedcba9876543210",
        criteria: [{ ...subterranea, weight: "Deseable" }],
      },
      ["criterios"],
    ],
    [
      "a new prompt version with the same criteria",
      { promptVersion: "fedcba9876543210" },
      ["perfil del puesto o instrucciones"],
    ],
    ["the CV text", { inputSha256: SHA_B }, ["texto del CV"]],
    [
      "everything",
      {
        model: "otro",
        promptVersion: "fedcba9876543210",
        criteria: [],
        inputSha256: SHA_B,
      },
      ["modelo", "criterios", "texto del CV"],
    ],
    [
      "nothing that can be told, from a verdict kept before these were",
      { promptVersion: null, inputSha256: null },
      [],
    ],
  ])("tells %s", (_, later, expected) => {
    expect(verdictChanges(base, { ...base, ...later })).toEqual(expected);
  });
});

function record(overrides: Partial<AiVerdictRecord>): AiVerdictRecord {
  return {
    verdict: "Pre-aprobado",
    score: 86,
    model: base.model,
    promptVersion: base.promptVersion,
    inputSha256: SHA_A,
    criteria: [subterranea],
    classifiedAt: "2026-03-02T15:00:00Z",
    ...overrides,
  };
}

// Classified now with a second criterion and an edited CV; before that by another model.
const classified = makeCandidate({
  aiStatus: "Clasificado",
  aiVerdict: "Pre-denegado",
  aiAptitudeScore: 40,
  aiModel: base.model,
  aiClassifiedAt: "2026-03-04T10:00:00Z",
  aiPromptVersion: "fedcba9876543210",
  aiInputSha256: SHA_B,
  aiCriteria: [subterranea, licencia],
  aiHistory: [
    record({ score: 86 }),
    record({
      verdict: "Pre-denegado",
      score: 55,
      model: "google/gemma-3-27b-it:free",
    }),
  ],
});

describe("¿Por qué?", () => {
  it("shows what the verdict was given and, newest first, what changed since each earlier one", async () => {
    render(<AiClassification application={classified} />);
    const why = screen.getByRole("button", { name: "¿Por qué?" });
    expect(why).toHaveAttribute("aria-expanded", "false");
    expect(
      screen.queryByRole("region", { name: "¿Por qué?" }),
    ).not.toBeInTheDocument();

    await userEvent.click(why);
    expect(why).toHaveAttribute("aria-expanded", "true");
    const box = screen.getByRole("region", { name: "¿Por qué?" });
    expect(why).toHaveAttribute("aria-controls", box.id);
    const criteria = within(box).getAllByRole("listitem").slice(0, 2);
    expect(criteria.map((item) => item.textContent)).toEqual([
      "Experiencia en minería subterránea (Prioritario)",
      "Licencia A-IIIb (Importante)",
    ]);
    expect(within(box).getByText("fedcba9876543210")).toBeInTheDocument();
    expect(within(box).getByText(`SHA-256 ${"b".repeat(12)}…`)).toHaveAttribute(
      "title",
      SHA_B,
    );

    const earlier = within(
      within(box).getByRole("region", { name: "Veredictos anteriores" }),
    ).getAllByRole("listitem");
    expect(earlier).toHaveLength(2);
    expect(earlier[0]).toHaveTextContent("Pre-aprobado · 86/100");
    expect(earlier[0]).toHaveTextContent(
      "Después cambió: criterios y texto del CV.",
    );
    expect(earlier[1]).toHaveTextContent(
      "Pre-denegado · 55/100 · google/gemma-3-27b-it:free",
    );
    expect(earlier[1]).toHaveTextContent("Después cambió: modelo.");

    await userEvent.click(why);
    expect(
      screen.queryByRole("region", { name: "¿Por qué?" }),
    ).not.toBeInTheDocument();
  });

  it("says when a new answer was asked for with nothing changed, and when no criteria were taught", async () => {
    const asked = makeCandidate({
      ...classified,
      aiPromptVersion: base.promptVersion,
      aiInputSha256: SHA_A,
      aiCriteria: [],
      aiHistory: [record({ criteria: [] })],
    });
    render(<AiClassification application={asked} />);
    await userEvent.click(screen.getByRole("button", { name: "¿Por qué?" }));
    const box = screen.getByRole("region", { name: "¿Por qué?" });
    expect(
      within(box).getByText("Ninguno enseñado para el área del puesto."),
    ).toBeInTheDocument();
    expect(
      within(box).getByText(
        "Después se pidió una respuesta nueva con el mismo modelo, criterios y texto.",
      ),
    ).toBeInTheDocument();
  });

  it("is not offered before there is a verdict", () => {
    render(
      <AiClassification application={makeCandidate({ aiStatus: "En cola" })} />,
    );
    expect(
      screen.queryByRole("button", { name: "¿Por qué?" }),
    ).not.toBeInTheDocument();
  });
});
