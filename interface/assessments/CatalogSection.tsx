import { FilePlus2, Upload } from "lucide-react";
import { useId, useState } from "react";
import { useCvUploadDialog } from "../candidates";
import {
  createTest,
  deleteTest,
  downloadTestTemplate,
  errorText,
  importTest,
} from "../core/api";
import type { CatalogTest, Id, TestCreateAnswer } from "../core/contract";
import { saveWithNotice } from "../core/files";
import { Button, Card, PageHeading, showToast, useAsk } from "../core/kit";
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
import { reloadingIfStateless } from "./reloading";
import { createdMessage, createdTest, importedMessage, itemsOf } from "./rules";

/** What the catalogue card says after its last action, good or bad. */
export interface CatalogueLines {
  error: string | null;
  status: string | null;
}

export const NO_CATALOGUE_LINES: CatalogueLines = { error: null, status: null };

/**
 * The screen's heading and the test catalogue under it: workbooks imported,
 * tests written by hand, handed out and deleted.
 */
export function CatalogSection({
  catalog,
  testId,
  onTestId,
  lines,
  onLines,
  onHandOut,
  refresh,
}: {
  catalog: readonly CatalogTest[];
  testId: Id;
  onTestId: (id: Id) => void;
  lines: CatalogueLines;
  onLines: (lines: CatalogueLines) => void;
  onHandOut: (test: CatalogTest) => Promise<void>;
  refresh: () => Promise<void>;
}) {
  const ids = useId();
  const openCvUpload = useCvUploadDialog();
  const questions = useAsk();
  const [customName, setCustomName] = useState("");
  const [manualOpen, setManualOpen] = useState(false);
  const [manual, setManual] = useState<ManualFields>(INITIAL_MANUAL_FIELDS);
  const [manualError, setManualError] = useState<string | null>(null);
  const showError = (error: string) => onLines({ error, status: null });
  const importing = useChange(showError);
  const creating = useChange(setManualError);
  const deleting = useChange();
  // A form that closes takes its focused control with it: focus goes back
  // to the button that opens it.
  const closeManual = () => {
    setManualOpen(false);
    document.getElementById(`${ids}-manual-toggle`)?.focus();
  };

  async function importWorkbook() {
    onLines(NO_CATALOGUE_LINES);
    let workbook;
    try {
      workbook = await chooseWorkbook();
    } catch (error) {
      showError(errorText(error));
      return;
    }
    if (!workbook) return;
    const chosen = workbook;
    const custom = customName.trim();
    const answer = await importing.run(
      reloadingIfStateless(refresh, async () =>
        importTest(await chosen.read(), custom || undefined),
      ),
    );
    if (!answer) return;
    if (answer.test?.id) onTestId(answer.test.id);
    setCustomName("");
    onLines({
      status: importedMessage(answer, chosen.name),
      error: answer.aiWarning ?? null,
    });
  }

  async function createManual() {
    setManualError(null);
    onLines(NO_CATALOGUE_LINES);
    const name = manual.name.trim();
    if (name === "") {
      setManualError("Ingresa el nombre de la nueva prueba.");
      return;
    }
    let full: TestCreateAnswer | undefined;
    const answer = await creating.run(
      reloadingIfStateless(refresh, async () => {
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
    onTestId(made.id);
    setManual((fields) => ({ ...fields, name: "" }));
    closeManual();
    onLines({ status: createdMessage(made.name), error: null });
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
      reloadingIfStateless(refresh, () => deleteTest(doomed.id)),
    );
    if (done) showToast("Prueba eliminada.");
  }

  return (
    <>
      {questions.dialog}
      <PageHeading
        font="text"
        title="Pruebas y Resultados"
        subtitle="La base de datos de pruebas inicia en blanco y se llena con los archivos Excel que subas para entregar y evaluar los resultados con IA."
        actions={
          <>
            <Button
              icon={FilePlus2}
              aria-expanded={manualOpen}
              id={`${ids}-manual-toggle`}
              onClick={() => setManualOpen((open) => !open)}
            >
              {manualOpen ? "Cerrar Manual" : "Crear Prueba Manual"}
            </Button>
            <Button variant="primary" icon={Upload} onClick={() => openCvUpload()}>
              Subir CV
            </Button>
          </>
        }
      />
      <Card className="tv-as-stack">
      <CatalogPanel
        catalog={catalog}
        selectedTestId={testId}
        customName={customName}
        onCustomName={setCustomName}
        importing={importing.busy}
        onImport={importWorkbook}
        error={lines.error}
        status={lines.status}
        onTemplate={() =>
          saveWithNotice(() => downloadTestTemplate(), "Formato_Prueba.xlsx")
        }
        onHandOut={onHandOut}
        onSelect={onTestId}
        onDelete={removeTest}
      />
      {manualOpen && (
        <ManualTestForm
          fields={manual}
          onChange={setManual}
          busy={creating.busy}
          error={manualError}
          onSubmit={createManual}
          onClose={closeManual}
        />
      )}
      </Card>
    </>
  );
}
