// @vitest-environment node
import { describe, expect, it } from "vitest";
import { aiUnavailableReason } from "./aiStatus";
import { makeSnapshot } from "./testing/snapshot";

describe("the AI's one reading", () => {
  it.each([
    [true, true, null],
    [true, false, "La IA no está configurada en el servidor (falta OPENROUTER_API_KEY)."],
    [false, true, "La IA está desactivada en Configuración."],
    [false, false, "La IA no está configurada en el servidor (falta OPENROUTER_API_KEY)."],
  ])("switched on %s, key on the server %s: %s", (aiEnabled, aiConfigured, reason) => {
    const snapshot = makeSnapshot();
    const settings = { ...snapshot.settings, aiEnabled, aiConfigured };
    expect(aiUnavailableReason({ ...snapshot, settings })).toBe(reason);
  });
});
