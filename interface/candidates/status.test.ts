// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  aiStatusTone,
  candidateDate,
  candidateDateTime,
  decisionTone,
  verdictDecision,
  verdictLabel,
  verdictTone,
} from "./status";

describe("tones", () => {
  it.each([
    [decisionTone, "Pendiente de revisión", "warning"],
    [decisionTone, "Contratado", "strongSuccess"],
    [decisionTone, "Archivado", "neutral"],
    [aiStatusTone, "Procesando", "warning"],
    [aiStatusTone, "Error IA", "danger"],
    [aiStatusTone, "Sin IA", "neutral"],
    [aiStatusTone, "toString", "neutral"],
    [aiStatusTone, "Otro estado", "neutral"],
  ])("%o of %s is %s", (tone, value, expected) => {
    expect(tone(value)).toBe(expected);
  });
});

describe("verdicts: by value, by shown label, or none", () => {
  it.each([
    ["Pre-aprobado", "Pre-aprobado por IA", "success", "Aprobado"],
    ["Pre-denegado por IA", "Pre-denegado por IA", "danger", "Rechazado"],
    [null, "Sin veredicto IA", "neutral", null],
    [undefined, "Sin veredicto IA", "neutral", null],
    ["Quizás", "Sin veredicto IA", "neutral", null],
  ])("%s", (verdict, label, tone, decision) => {
    expect(verdictLabel(verdict)).toBe(label);
    expect(verdictTone(verdict)).toBe(tone);
    expect(verdictDecision(verdict)).toBe(decision);
  });
});

describe("date forms", () => {
  it.each([
    [candidateDateTime, "2025-11-25T17:45:00", "25/11/25, 17:45"],
    [candidateDate, "2025-11-25T17:45:00", "25/11/2025"],
    [candidateDateTime, null, "—"],
    [candidateDate, "", "—"],
    [candidateDate, "mañana", "mañana"],
  ])("%o of %s", (format, value, expected) => {
    expect(format(value)).toBe(expected);
  });
});
