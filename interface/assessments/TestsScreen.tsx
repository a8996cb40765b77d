import { FilePlus2, FileSpreadsheet, Send, Upload } from "lucide-react";
import { useEffect, useId, useState, type FormEvent } from "react";
import { useCvUploadDialog } from "../candidates";
import {
  createTest,
  deleteTest,
  downloadTestTemplate,
  errorText,
  importTest,
  sendPsychTest,
  submitPsychTest,
  uploadSolvedTest,
} from "../core/api";
import type {
  CatalogTest,
  Id,
  PsychAnswers,
  Snapshot,
  TestCreateAnswer,
} from "../core/contract";
import { saveWithNotice } from "../core/files";
import {
  Button,
  DownloadButton,
  showToast,
  Spinner,
  useAsk,
} from "../core/kit";
import type { ScreenProps } from "../core/shell";
import { useChange } from "../core/snapshot";
import {
  CatalogPanel,
  durationOf,
  INITIAL_MANUAL_FIELDS,
  ManualTestForm,
  passMarkOf,
  type ManualFields,
} from "./CatalogPanel";
import { chooseWorkbook } from "./excelFile";
import {
  candidateOption,
  createdMessage,
  createdTest,
  importedMessage,
  itemsOf,
  keptTestId,
  registeredOnlyMessage,
  selectedCandidate,
  sendLabel,
  sentMessage,
  solvedMessage,
  testOption,
} from "./rules";
import { ResultsTable, ScoreReport } from "./ScoreReport";
import "./assessments.css";

const QUESTIONS: readonly { label: string; key: keyof PsychAnswers }[] = [
  {
    label: "1. Control emocional bajo presión operativa (1-5)",
    key: "estabilidad",
  },
  {
    label: "2. Adaptación a campamento remoto / altura 14x7 (1-5)",
    key: "tolerancia",
  },
  { label: "3. Cumplimiento estricto de normas HSEC (1-5)", key: "seguridad" },
  { label: "4. Cooperación en cuadrilla y comunicación (1-5)", key: "equipo" },
  {
    label: "5. Razonamiento ante fallas en planta / frente (1-5)",
    key: "razonamiento",
  },
];

const ANSWER_CHOICES = [
  { value: 5, label: "5 - Muy Alto" },
  { value: 4, label: "4 - Alto" },
  { value: 3, label: "3 - Medio" },
  { value: 2, label: "2 - Bajo" },
  { value: 1, label: "1 - Muy Bajo" },
];

const INITIAL_ANSWERS: PsychAnswers = {
  estabilidad: 5,
  tolerancia: 4,
  seguridad: 5,
  equipo: 4,
  razonamiento: 4,
};

interface SolvedLines {
  error: string | null;
  result: string | null;
  warning: string | null;
}

const NO_TESTS: CatalogTest[] = [];

const NO_SOLVED_LINES: SolvedLines = {
  error: null,
  result: null,
  warning: null,
};

/**
 * Where a recruiter hands out tests, collects and scores the solved
 * workbooks, answers the quick questionnaire and reads every result.
 */
export function TestsScreen({
  snapshot,
  refresh,
  initialCandidateId,
}: ScreenProps) {
  const candidates = snapshot.candidates;
  const catalog = snapshot.testCatalog ?? NO_TESTS;
  const ids = useId();
  const openCvUpload = useCvUploadDialog();

  const [candidateId, setCandidateId] = useState<Id>(
    () => initialCandidateId ?? candidates[0]?.id ?? "",
  );
  const [testId, setTestId] = useState<Id>(() => catalog[0]?.id ?? "");
  const [sendMessage, setSendMessage] = useState<string | null>(null);
  const [psychOpen, setPsychOpen] = useState(false);
  const [psychMessage, setPsychMessage] = useState<string | null>(null);
  const [answers, setAnswers] = useState<PsychAnswers>(INITIAL_ANSWERS);
  const [customName, setCustomName] = useState("");
  const [catalogueError, setCatalogueError] = useState<string | null>(null);
  const [catalogueStatus, setCatalogueStatus] = useState<string | null>(null);
  const [manualOpen, setManualOpen] = useState(false);
  // A form that closes takes its focused control with it: focus goes back
  // to the button that opens it.
  const focusOn = (id: string) => document.getElementById(id)?.focus();
  const [manual, setManual] = useState<ManualFields>(INITIAL_MANUAL_FIELDS);
  const [manualError, setManualError] = useState<string | null>(null);
  const [solved, setSolved] = useState<SolvedLines>(NO_SOLVED_LINES);

  const sending = useChange();
  const submitting = useChange();
  const deleting = useChange();
  const questions = useAsk();
  const importing = useChange(setCatalogueError);
  const creating = useChange(setManualError);
  const uploading = useChange((error) =>
    setSolved((lines) => ({ ...lines, error })),
  );

  useEffect(() => {
    if (initialCandidateId) setCandidateId(initialCandidateId);
  }, [initialCandidateId]);

  useEffect(() => {
    setTestId((id) => keptTestId(id, catalog));
  }, [catalog]);

  const candidate = selectedCandidate(candidates, candidateId);
  const test = catalog.find((t) => t.id === testId) ?? null;

  // Answers without a snapshot leave the shown one to be loaded again.
  function reloadingIfStateless<A extends { state?: Snapshot }>(
    send: () => Promise<A>,
  ): () => Promise<A> {
    return async () => {
      const answer = await send();
      if (!answer.state) void refresh();
      return answer;
    };
  }

  function pickCandidate(id: Id) {
    setCandidateId(id);
    setSendMessage(null);
    setPsychMessage(null);
    setSolved(NO_SOLVED_LINES);
  }

  // A workbook handed to a person gives them an access code, which only a
  // fresh snapshot shows.
  async function handOut(testToHand: CatalogTest | null, fallbackName: string) {
    const forPerson = candidate?.id ?? "";
    await saveWithNotice(
      () =>
        downloadTestTemplate({
          testId: testToHand?.id ?? "",
          candidateId: forPerson,
        }),
      testToHand ? `${testToHand.name}.xlsx` : fallbackName,
    );
    if (testToHand && forPerson) await refresh();
  }

  async function importWorkbook() {
    setCatalogueError(null);
    setCatalogueStatus(null);
    let chosen;
    try {
      chosen = await chooseWorkbook();
    } catch (error) {
      setCatalogueError(errorText(error));
      return;
    }
    if (!chosen) return;
    const workbook = chosen;
    const custom = customName.trim();
    const answer = await importing.run(
      reloadingIfStateless(async () =>
        importTest(await workbook.read(), custom || undefined),
      ),
    );
    if (!answer) return;
    if (answer.test?.id) setTestId(answer.test.id);
    setCustomName("");
    setCatalogueStatus(importedMessage(answer, workbook.name));
    if (answer.aiWarning) setCatalogueError(answer.aiWarning);
  }

  async function createManual() {
    setManualError(null);
    setCatalogueStatus(null);
    const name = manual.name.trim();
    if (name === "") {
      setManualError("Ingresa el nombre de la nueva prueba.");
      return;
    }
    let full: TestCreateAnswer | undefined;
    const answer = await creating.run(
      reloadingIfStateless(async () => {
        full = await createTest({
          name,
          category: manual.category,
          targetArea: manual.targetArea,
          durationMinutes: durationOf(manual) ?? 25,
          passingScore: passMarkOf(manual) ?? 75,
          questions: itemsOf(manual.items),
        });
        return full;
      }),
    );
    if (!answer || !full) return;
    const made = createdTest(full, name);
    setTestId(made.id);
    setManual((fields) => ({ ...fields, name: "" }));
    setManualOpen(false);
    focusOn(`${ids}-manual-toggle`);
    setCatalogueStatus(createdMessage(made.name));
  }

  async function removeTest(doomed: CatalogTest) {
    const confirmed = await questions.confirm({
      title: "Eliminar prueba",
      message: `¿Eliminar la prueba "${doomed.name}"? Los resultados ya cargados se conservan.`,
      confirmLabel: "Eliminar",
      danger: true,
    });
    if (!confirmed) return;
    const done = await deleting.run(
      reloadingIfStateless(() => deleteTest(doomed.id)),
    );
    if (done) showToast("Prueba eliminada.");
  }

  async function uploadSolved() {
    if (!candidate) return;
    const person = candidate;
    setSolved(NO_SOLVED_LINES);
    let chosen;
    try {
      chosen = await chooseWorkbook();
    } catch (error) {
      setSolved({ ...NO_SOLVED_LINES, error: errorText(error) });
      return;
    }
    if (!chosen) return;
    const workbook = chosen;
    const answer = await uploading.run(
      reloadingIfStateless(async () =>
        uploadSolvedTest({
          file: await workbook.read(),
          candidateId: person.id,
          testId: test?.id || undefined,
          testName: test?.name ?? "",
        }),
      ),
    );
    if (!answer) return;
    if (answer.test?.id) setTestId(answer.test.id);
    if (answer.registeredOnly) {
      setCatalogueStatus(
        answer.message || registeredOnlyMessage(answer.test?.name ?? ""),
      );
      setSolved({ ...NO_SOLVED_LINES, warning: answer.aiWarning ?? null });
      return;
    }
    setSolved({
      error: null,
      result: answer.excelResult
        ? solvedMessage(answer.excelResult, person.fullName)
        : null,
      warning: answer.aiWarning ?? null,
    });
  }

  async function markSent() {
    if (!candidate || !test) return;
    const person = candidate;
    const battery = test.name;
    setSendMessage(null);
    const done = await sending.run(
      reloadingIfStateless(() => sendPsychTest(person.id, battery)),
    );
    if (done)
      setSendMessage(sentMessage(battery, person.fullName, snapshot.hrChiefName));
  }

  async function submitAnswers(event: FormEvent) {
    event.preventDefault();
    if (!candidate) return;
    const person = candidate;
    setPsychMessage(null);
    const done = await submitting.run(
      reloadingIfStateless(() => submitPsychTest(person.id, answers)),
    );
    if (!done) return;
    setPsychOpen(false);
    focusOn(`${ids}-psych-toggle`);
    setPsychMessage(
      `Resultados guardados para ${person.fullName}. Valen para todas sus postulaciones.`,
    );
  }

  return (
    <div className="tv-as-screen">
      {questions.dialog}
      <section className="tv-card tv-as-stack" aria-labelledby={`${ids}-title`}>
        <div className="tv-as-screen-head__row">
          <div>
            <h1 id={`${ids}-title`} className="tv-page-heading__title tv-page-heading__title--text">
              Pruebas y Resultados
            </h1>
            <p className="tv-as-muted">
              La base de datos de pruebas inicia en blanco y se llena con los
              archivos Excel que subas para entregar y evaluar los resultados
              con IA.
            </p>
          </div>
          <div className="tv-as-screen-head__actions">
            <Button
              icon={FilePlus2}
              aria-expanded={manualOpen}
              id={`${ids}-manual-toggle`}
              onClick={() => setManualOpen((open) => !open)}
            >
              {manualOpen ? "Cerrar Manual" : "Crear Prueba Manual"}
            </Button>
            <Button
              variant="primary"
              icon={Upload}
              onClick={() => openCvUpload()}
            >
              Subir CV
            </Button>
          </div>
        </div>
        <CatalogPanel
          catalog={catalog}
          selectedTestId={testId}
          customName={customName}
          onCustomName={setCustomName}
          importing={importing.busy}
          onImport={importWorkbook}
          error={catalogueError}
          status={catalogueStatus}
          onTemplate={() =>
            saveWithNotice(() => downloadTestTemplate(), "Formato_Prueba.xlsx")
          }
          onHandOut={(t) => handOut(t, "Prueba.xlsx")}
          onSelect={setTestId}
          onDelete={removeTest}
        />
        {manualOpen && (
          <ManualTestForm
            fields={manual}
            onChange={setManual}
            busy={creating.busy}
            error={manualError}
            onSubmit={createManual}
            onClose={() => {
              setManualOpen(false);
              focusOn(`${ids}-manual-toggle`);
            }}
          />
        )}
      </section>

      <div className="tv-as-band tv-as-band--5-7">
        <div className="tv-as-stack tv-as-stack--wide">
          <section
            className="tv-card tv-as-stack"
            aria-labelledby={`${ids}-solved`}
          >
            <div>
              <h2 id={`${ids}-solved`} className="tv-as-card-title">
                Subir Excel Resuelto y Evaluar con IA
              </h2>
              <p className="tv-as-muted tv-as-small">
                Sube el Excel resuelto por el candidato. Si la prueba aún no
                está en tu base de datos, su nombre se registrará
                automáticamente y la IA entregará los resultados concretos.
              </p>
            </div>
            <div className="tv-field">
              <label className="tv-field__label" htmlFor={`${ids}-person`}>
                Persona evaluada
              </label>
              <select
                id={`${ids}-person`}
                value={candidate?.id ?? ""}
                onChange={(e) => pickCandidate(e.target.value)}
              >
                {candidates.map((c) => (
                  <option key={c.id} value={c.id}>
                    {candidateOption(c)}
                  </option>
                ))}
              </select>
            </div>
            <div className="tv-field">
              <label className="tv-field__label" htmlFor={`${ids}-test`}>
                Prueba de la base de datos ({catalog.length})
              </label>
              <select
                id={`${ids}-test`}
                value={test?.id ?? ""}
                onChange={(e) => setTestId(e.target.value)}
              >
                <option value="">
                  {catalog.length === 0
                    ? "Detectar nombre automáticamente desde el Excel subido"
                    : "Detectar automáticamente según el Excel subido"}
                </option>
                {catalog.map((t) => (
                  <option key={t.id} value={t.id}>
                    {testOption(t)}
                  </option>
                ))}
              </select>
            </div>
            <DownloadButton
              label="Descargar Excel para Entregar (.xlsx)"
              icon={FileSpreadsheet}
              onDownload={() => handOut(test, "Prueba.xlsx")}
            />
            <button
              type="button"
              className="tv-as-drop-button"
              disabled={!candidate || uploading.busy}
              aria-busy={uploading.busy || undefined}
              onClick={uploadSolved}
            >
              {uploading.busy ? (
                <span className="tv-as-drop-button__line">
                  <Spinner size={18} />
                  Leyendo Excel resuelto y calculando resultados IA...
                </span>
              ) : (
                <>
                  <span className="tv-as-drop-button__line">
                    <Upload size={18} aria-hidden="true" />
                    Subir Excel resuelto de {candidate?.fullName ?? "candidato"}
                  </span>
                  <span className="tv-as-drop-button__hint">
                    Acepta .xlsx, .xls o .csv (autocalcula puntajes y verifica
                    resultados)
                  </span>
                </>
              )}
            </button>
            {solved.error && (
              <p className="tv-as-line tv-as-line--error" role="alert">
                {solved.error}
              </p>
            )}
            {solved.result && (
              <p className="tv-as-line tv-as-line--success" role="status">
                {solved.result}
              </p>
            )}
            {solved.warning && (
              <p className="tv-as-line tv-as-line--warning" role="status">
                {solved.warning}
              </p>
            )}
          </section>

          <section
            className="tv-card tv-as-stack"
            aria-labelledby={`${ids}-assign`}
          >
            <div>
              <h2 id={`${ids}-assign`} className="tv-as-card-title">
                Asignar Prueba o Responder en Plataforma
              </h2>
              <p className="tv-as-muted tv-as-small">
                Marca una prueba de tu base de datos como enviada al candidato
                o responde el cuestionario rápido aquí.
              </p>
            </div>
            {sendMessage && (
              <p className="tv-as-line tv-as-line--accent" role="status">
                {sendMessage}
              </p>
            )}
            <div className="tv-as-button-row">
              <Button
                variant="primary"
                icon={Send}
                loading={sending.busy}
                disabled={!candidate || !test}
                onClick={markSent}
              >
                {sendLabel(sending.busy, test !== null)}
              </Button>
              <Button
                aria-expanded={psychOpen}
                id={`${ids}-psych-toggle`}
                onClick={() => setPsychOpen((open) => !open)}
              >
                {psychOpen ? "Cerrar Test" : "Responder Test"}
              </Button>
            </div>
            {psychOpen && candidate && (
              <form
                className="tv-as-questionnaire"
                aria-labelledby={`${ids}-quiz`}
                onSubmit={submitAnswers}
              >
                <h3 id={`${ids}-quiz`} className="tv-as-small-title">
                  Cuestionario Rápido ({candidate.fullName} · Código{" "}
                  {candidate.psychEvaluation.accessCode})
                </h3>
                {QUESTIONS.map((q) => (
                  <div key={q.key} className="tv-as-questionnaire__row">
                    <label htmlFor={`${ids}-${q.key}`}>{q.label}</label>
                    <select
                      id={`${ids}-${q.key}`}
                      value={answers[q.key]}
                      onChange={(e) =>
                        setAnswers((current) => ({
                          ...current,
                          [q.key]: Number(e.target.value),
                        }))
                      }
                    >
                      {ANSWER_CHOICES.map((choice) => (
                        <option key={choice.value} value={choice.value}>
                          {choice.label}
                        </option>
                      ))}
                    </select>
                  </div>
                ))}
                <Button
                  type="submit"
                  variant="primary"
                  loading={submitting.busy}
                  fullWidth
                >
                  {submitting.busy
                    ? "Calculando puntuaciones IA..."
                    : "Finalizar Prueba y Enviar Resultados a la IA"}
                </Button>
              </form>
            )}
          </section>
        </div>

        <ScoreReport candidate={candidate} psychMessage={psychMessage} />
      </div>

      <ResultsTable
        candidates={candidates}
        selectedId={candidate?.id ?? null}
        onSelect={setCandidateId}
      />
    </div>
  );
}
