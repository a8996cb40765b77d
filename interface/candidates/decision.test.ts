// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Decision } from "../core/contract";
import { makeJobNeed } from "../core/testing/snapshot";
import {
  agreedDecision,
  agreeLabel,
  decisionRequest,
  needsHireChoice,
  offeredDecisions,
  scoreOf,
  type DecisionForm,
} from "./decision";

describe("the transition table", () => {
  it.each([
    ["Pendiente de revisión", ["Aprobado", "Rechazado"]],
    ["Aprobado", ["Contratado", "Rechazado"]],
    ["Rechazado", ["Aprobado"]],
    ["Contratado", ["Aprobado", "Rechazado"]],
    ["Archivado", []],
    ["constructor", []],
  ])("from %s offers %j", (current, offered) => {
    expect(offeredDecisions(current)).toEqual(offered);
  });

  it.each([
    ["Pre-aprobado", "Pendiente de revisión", "De acuerdo con la IA (Aprobar)", true],
    ["Pre-aprobado", "Aprobado", "De acuerdo con la IA (Aprobar)", false],
    ["Pre-denegado", "Aprobado", "De acuerdo con la IA (Rechazar)", true],
    ["Pre-denegado", "Rechazado", "De acuerdo con la IA (Rechazar)", false],
    [null, "Pendiente de revisión", "De acuerdo con la IA", false],
  ] as const)("verdict %s on %s: %s, offered %s", (aiVerdict, decision, label, offered) => {
    const agreed = agreedDecision({ aiVerdict, decision });
    expect(agreeLabel(agreed.decision)).toBe(label);
    expect(agreed.offered).toBe(offered);
  });
});

describe("the requirement a hire covers", () => {
  const needs = [
    makeJobNeed({ id: "open", positionId: "p" }),
    makeJobNeed({ id: "covered", positionId: "p", status: "Cubierto", filledCount: 2 }),
    makeJobNeed({ id: "cancelled", positionId: "p", status: "Cancelado" }),
    makeJobNeed({ id: "elsewhere", positionId: "q" }),
  ];
  const form: DecisionForm = {
    score: "",
    notes: "",
    hireRequirementId: null,
    teach: false,
    title: "",
    rule: "",
    weight: "Importante",
    correction: false,
    wrongAssumption: "",
  };
  const NEEDS_ONE = "Para contratar, elige el requerimiento cuya plaza se cubre.";

  it.each([
    // own requirement, chosen one → shown?, requirementId sent or the error
    [null, null, true, NEEDS_ONE],
    [null, "open", true, "open"],
    [null, "elsewhere", true, NEEDS_ONE],
    [null, "covered", true, NEEDS_ONE],
    ["open", null, false, "open"],
    ["open", "open", false, "open"],
    ["covered", null, true, NEEDS_ONE],
    ["covered", "open", true, "open"],
    ["cancelled", "open", true, "open"],
    ["gone", "open", true, "open"],
  ])("own %s, chosen %s", (own, chosen, shown, sent) => {
    const application = { positionId: "p", requirementId: own, decision: "Aprobado" as Decision };
    expect(needsHireChoice(application, needs)).toBe(shown);
    const request = decisionRequest("Contratado", application, needs, {
      ...form,
      hireRequirementId: chosen,
    });
    expect("error" in request ? request.error : request.input.requirementId).toBe(sent);
  });

  it("is asked only while a hire is offered", () => {
    for (const decision of ["Pendiente de revisión", "Rechazado", "Contratado"] as Decision[])
      expect(needsHireChoice({ positionId: "p", requirementId: null, decision }, needs)).toBe(false);
  });

  it("other decisions carry the own requirement, else the chosen one, else none", () => {
    const sent = (requirementId: string | null, hireRequirementId: string | null) => {
      const request = decisionRequest(
        "Rechazado",
        { positionId: "p", requirementId },
        needs,
        { ...form, hireRequirementId },
      );
      return "input" in request ? request.input.requirementId : request.error;
    };
    expect([sent("covered", "open"), sent(null, "open"), sent(null, null)]).toEqual([
      "covered",
      "open",
      null,
    ]);
  });
});

describe("the decision call's body", () => {
  const base: DecisionForm = {
    score: "",
    notes: "  Buen perfil ",
    hireRequirementId: null,
    teach: false,
    title: " Altura ",
    rule: " Exigir curso ",
    weight: "Prioritario",
    correction: true,
    wrongAssumption: " Sin curso ",
  };
  const body = (patch: Partial<DecisionForm>) =>
    decisionRequest("Aprobado", { positionId: "p", requirementId: null }, [], {
      ...base,
      ...patch,
    });

  it.each([
    ["150", 100],
    ["-3", 0],
    ["87.5", 87.5],
    ["", null],
    ["  ", null],
  ])("score %j is sent as %j", (text, score) => {
    expect(scoreOf(text)).toBe(score);
  });

  it("unticked teaching sends no criterion but keeps the weight and the notes as typed", () => {
    expect(body({ score: "150" })).toEqual({
      input: {
        decision: "Aprobado",
        managerScore: 100,
        managerNotes: "  Buen perfil ",
        requirementId: null,
        teachAi: false,
        criterionTitle: null,
        criterionRule: null,
        criterionWeight: "Prioritario",
        isCorrection: false,
        wrongAiAssumption: null,
      },
    });
  });

  it("ticked teaching sends the trimmed criterion and, with the correction, the wrong assumption", () => {
    const request = body({ teach: true });
    expect("input" in request && request.input).toMatchObject({
      teachAi: true,
      criterionTitle: "Altura",
      criterionRule: "Exigir curso",
      isCorrection: true,
      wrongAiAssumption: "Sin curso",
    });
    const plain = body({ teach: true, correction: false });
    expect("input" in plain && plain.input).toMatchObject({
      isCorrection: false,
      wrongAiAssumption: null,
    });
  });

  it.each([{ title: "  " }, { rule: "" }])("teaching without title or rule (%j) stops", (patch) => {
    expect(body({ teach: true, ...patch })).toEqual({
      error: "Para enseñar a la IA indica el título y la regla del criterio.",
    });
  });

  it("a hire without a requirement is stopped before teaching is checked", () => {
    const request = decisionRequest(
      "Contratado",
      { positionId: "p", requirementId: null },
      [],
      { ...base, teach: true, title: "" },
    );
    expect(request).toEqual({ error: "Para contratar, elige el requerimiento cuya plaza se cubre." });
  });
});
