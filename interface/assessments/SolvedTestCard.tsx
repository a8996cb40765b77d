import { FileSpreadsheet, Upload } from "lucide-react";
import { useState } from "react";
import { errorText, uploadSolvedTest } from "../core/api";
import type { Candidate, CatalogTest, Id } from "../core/contract";
import { Card, DownloadButton, Field, Notice, Spinner } from "../core/kit";
import { useChange } from "../core/snapshot";
import { chooseWorkbook } from "./excelFile";
import { reloadingIfStateless } from "./reloading";
import {
  candidateOption,
  registeredOnlyMessage,
  solvedMessage,
  testOption,
} from "./rules";

/** What the last upload said, for the person it was about. */
interface SolvedLines {
  personId: Id | null;
  error: string | null;
  result: string | null;
  warning: string | null;
}

const NO_LINES: SolvedLines = {
  personId: null,
  error: null,
  result: null,
  warning: null,
};

/**
 * A workbook a person solved, scored on the server: who and which test,
 * the blank workbook to hand out, and the upload with what it found.
 */
export function SolvedTestCard({
  candidates,
  candidate,
  onCandidate,
  catalog,
  test,
  onTestId,
  onHandOut,
  onRegistered,
  refresh,
}: {
  candidates: readonly Candidate[];
  candidate: Candidate | null;
  onCandidate: (id: Id) => void;
  catalog: readonly CatalogTest[];
  test: CatalogTest | null;
  onTestId: (id: Id) => void;
  onHandOut: (test: CatalogTest | null) => Promise<void>;
  /** A workbook of a test the catalogue lacked registered it by name. */
  onRegistered: (message: string) => void;
  refresh: () => Promise<void>;
}) {
  const [lines, setLines] = useState<SolvedLines>(NO_LINES);
  const personId = candidate?.id ?? null;
  const failed = (error: string) => setLines({ ...NO_LINES, personId, error });
  const uploading = useChange(failed);
  const shown = lines.personId === personId ? lines : NO_LINES;

  async function uploadSolved() {
    if (!candidate) return;
    const person = candidate;
    setLines(NO_LINES);
    let workbook;
    try {
      workbook = await chooseWorkbook();
    } catch (error) {
      failed(errorText(error));
      return;
    }
    if (!workbook) return;
    const chosen = workbook;
    const answer = await uploading.run(
      reloadingIfStateless(refresh, async () =>
        uploadSolvedTest({
          file: await chosen.read(),
          candidateId: person.id,
          testId: test?.id || undefined,
          testName: test?.name ?? "",
        }),
      ),
    );
    if (!answer) return;
    if (answer.test?.id) onTestId(answer.test.id);
    const warning = answer.aiWarning ?? null;
    if (answer.registeredOnly) {
      onRegistered(answer.message || registeredOnlyMessage(answer.test?.name ?? ""));
      setLines({ ...NO_LINES, personId: person.id, warning });
      return;
    }
    setLines({
      personId: person.id,
      error: null,
      result: answer.excelResult
        ? solvedMessage(answer.excelResult, person.fullName)
        : null,
      warning,
    });
  }

  return (
    <Card
      className="tv-as-stack"
      title="Subir Excel Resuelto y Evaluar con IA"
      subtitle="Sube el Excel resuelto por el candidato. Si la prueba aún no está en tu base de datos, su nombre se registrará automáticamente y la IA entregará los resultados concretos."
    >
      <Field label="Persona evaluada">
        <select
          value={candidate?.id ?? ""}
          onChange={(event) => onCandidate(event.target.value)}
        >
          {candidates.map((c) => (
            <option key={c.id} value={c.id}>
              {candidateOption(c)}
            </option>
          ))}
        </select>
      </Field>
      <Field label={`Prueba de la base de datos (${catalog.length})`}>
        <select
          value={test?.id ?? ""}
          onChange={(event) => onTestId(event.target.value)}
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
      </Field>
      <DownloadButton
        label="Descargar Excel para Entregar (.xlsx)"
        icon={FileSpreadsheet}
        onDownload={() => onHandOut(test)}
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
      {shown.error && <Notice kind="error">{shown.error}</Notice>}
      {shown.result && <Notice kind="success">{shown.result}</Notice>}
      {shown.warning && <Notice kind="warning">{shown.warning}</Notice>}
    </Card>
  );
}
