// The texts and choices of the assessment screens, as pure functions of what
// the snapshot and the server's answers hold.
import type {
  Candidate,
  CatalogTest,
  ExcelTestResult,
  Id,
  JobBoard,
  JobNeed,
  Snapshot,
  TestCreateAnswer,
  TestImportAnswer,
} from "../core/contract";
import { percent } from "../core/text";

/** The candidate with the selected id, else the first one, else none. */
export function selectedCandidate(
  candidates: readonly Candidate[],
  id: Id,
): Candidate | null {
  return candidates.find((c) => c.id === id) ?? candidates[0] ?? null;
}

/**
 * The test selection after the catalogue changed: none in an empty
 * catalogue, the first test when the chosen one left, else unchanged.
 */
export function keptTestId(id: Id, catalog: readonly CatalogTest[]): Id {
  if (catalog.length === 0) return "";
  if (id === "" || catalog.some((t) => t.id === id)) return id;
  return catalog[0].id;
}

export function candidateOption(c: Candidate): string {
  return `${c.fullName} — ${c.targetRoleTitle} · ${c.psychEvaluation.status}`;
}

export function testOption(t: CatalogTest): string {
  return `${t.name} (${t.questions.length} ítems)`;
}

export function sendLabel(busy: boolean, hasTest: boolean): string {
  if (busy) return "Enviando...";
  return hasTest ? "Marcar como Enviada" : "Sube primero un Excel";
}

export function sentMessage(
  testName: string,
  fullName: string,
  hrChiefName: string,
): string {
  return `Prueba "${testName}" marcada como enviada a ${fullName} por ${hrChiefName}.`;
}

export function catalogueHeading(count: number): string {
  const noun = count === 1 ? "prueba registrada" : "pruebas registradas";
  return `Base de Datos de Pruebas (${count} ${noun})`;
}

export function importedMessage(
  answer: Pick<TestImportAnswer, "test"> & { isNewTest?: boolean },
  fileName: string,
): string {
  const verb =
    answer.isNewTest === false
      ? "Prueba actualizada"
      : "Prueba registrada en la base de pruebas";
  const items = answer.test?.questions?.length ?? 0;
  return `${verb}: "${answer.test?.name ?? ""}" (${items} ítems desde ${fileName}). Ya puedes descargarla para entregarla a la persona evaluada.`;
}

/** The created test: the answer's, else the one of that name, else a stub. */
export function createdTest(
  answer: Partial<Pick<TestCreateAnswer, "test">> & { state?: Snapshot },
  sentName: string,
): { id: Id; name: string } {
  if (answer.test) return answer.test;
  const named = answer.state?.testCatalog.find((t) => t.name === sentName);
  return named ?? { id: "", name: sentName };
}

export function createdMessage(name: string): string {
  return `Prueba "${name}" agregada a la base de datos. Ya puedes descargar su Excel para entregarlo.`;
}

export function registeredOnlyMessage(testName: string): string {
  return `Prueba "${testName}" agregada a la base de pruebas. Súbela con respuestas resueltas para obtener el resultado.`;
}

type Scored = Pick<
  ExcelTestResult,
  | "fileName"
  | "testName"
  | "concreteVerdict"
  | "autoComputedScore"
  | "answeredCount"
  | "totalQuestions"
> & { passed?: boolean | null; passingScore?: number | null };

export function passingText(passingScore: number | null | undefined): string {
  return passingScore == null ? "—" : String(passingScore);
}

export function solvedMessage(r: Scored, fullName: string): string {
  const mark =
    r.passed === true || r.passed === false
      ? ` · ${r.passed ? "APROBADA" : "NO APROBADA"} (mínimo ${passingText(r.passingScore)})`
      : "";
  return `Excel "${r.fileName}" (${r.testName}) resuelto para ${fullName}: ${r.concreteVerdict} (${r.autoComputedScore}/100 · ${r.answeredCount}/${r.totalQuestions} ítems)${mark}.`;
}

export type VerdictTone = "success" | "warning" | "error";

export function verdictTone(verdict: string): VerdictTone {
  if (verdict === "Resultados Concretos") return "success";
  if (verdict === "Resultados Parciales") return "warning";
  return "error";
}

/** The manual form's items: one per line, trimmed, empty lines dropped. */
export function itemsOf(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

/**
 * A whole-number field: an empty one takes `fallback`; a fraction or a
 * number outside the bounds is invalid (null).
 */
export function wholeNumberField(
  text: string,
  min: number,
  max: number,
  fallback: number,
): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return fallback;
  if (!/^-?\d+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return value >= min && value <= max ? value : null;
}

// Sources and requirements.

/** Most candidates first; equal counts keep their snapshot order. */
export function rankedSources(boards: readonly JobBoard[]): JobBoard[] {
  return [...boards].sort(
    (a, b) => b.candidatesReceived - a.candidatesReceived,
  );
}

/** "01.", "02." … "010.": a zero and the rank. */
export function rankLabel(index: number): string {
  return `0${index + 1}.`;
}

export function preselectionPercent(board: JobBoard): number {
  return percent(board.shortlistedCount, board.candidatesReceived);
}

export function publishedSourcesText(
  need: Pick<JobNeed, "publishedSourceIds" | "publishedBoards">,
  boardsById: ReadonlyMap<Id, JobBoard>,
): string {
  const names = (need.publishedSourceIds ?? [])
    .map((id) => boardsById.get(id)?.name)
    .filter((name): name is string => name !== undefined);
  if (names.length > 0) return names.join(" · ");
  const boards = need.publishedBoards ?? [];
  return boards.length > 0 ? boards.join(" · ") : "—";
}

export function firstRequirementId(
  needs: readonly Pick<JobNeed, "id" | "status">[],
): Id {
  return (needs.find((n) => n.status === "Abierto") ?? needs[0])?.id ?? "";
}

export function firstSourceId(boards: readonly JobBoard[]): Id {
  return (boards.find((b) => b.active) ?? boards[0])?.id ?? "";
}

export function proposalMessage(title: string, sourceName: string): string {
  return `Propuesta de "${title}" registrada en ${sourceName}. Conteo de propuestas actualizado.`;
}
