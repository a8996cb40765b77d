import type { AiCriterionGiven, Candidate } from "../core/contract";

/** What one verdict was given: enough to tell what changed from one to the next. */
export interface VerdictInputs {
  model: string | null;
  promptVersion: string | null;
  inputSha256: string | null;
  criteria: AiCriterionGiven[];
}

export function currentInputs(
  c: Pick<
    Candidate,
    "aiModel" | "aiPromptVersion" | "aiInputSha256" | "aiCriteria"
  >,
): VerdictInputs {
  return {
    model: c.aiModel,
    promptVersion: c.aiPromptVersion,
    inputSha256: c.aiInputSha256,
    criteria: c.aiCriteria,
  };
}

const criteriaKey = (criteria: AiCriterionGiven[]) =>
  JSON.stringify(criteria.map((c) => [c.title, c.weight]));

// A value a verdict from before these were kept lacks cannot be compared.
const differ = (a: string | null, b: string | null) =>
  a !== null && b !== null && a !== b;

/**
 * What changed from an earlier verdict to the one that followed it, in the
 * words the "¿Por qué?" box uses. The prompt version covers the instructions,
 * the position's profile and the criteria: when the criteria are the same, a
 * new version means the profile or the instructions changed.
 */
export function verdictChanges(
  earlier: VerdictInputs,
  later: VerdictInputs,
): string[] {
  const changes: string[] = [];
  if (differ(earlier.model, later.model)) changes.push("modelo");
  if (differ(earlier.promptVersion, later.promptVersion)) {
    changes.push(
      criteriaKey(earlier.criteria) !== criteriaKey(later.criteria)
        ? "criterios"
        : "perfil del puesto o instrucciones",
    );
  }
  if (differ(earlier.inputSha256, later.inputSha256))
    changes.push("texto del CV");
  return changes;
}

/** "modelo y criterios", "modelo, criterios y texto del CV". */
export function joinChanges(changes: string[]): string {
  if (changes.length <= 1) return changes.join("");
  return `${changes.slice(0, -1).join(", ")} y ${changes[changes.length - 1]}`;
}

/** Said when a user sends an application to the AI again: the kept answer is not used. */
export const FRESH_CLASSIFICATION_TEXT =
  "Postulación enviada a la cola de la IA: se pedirá una respuesta nueva al proveedor, sin usar la guardada.";
