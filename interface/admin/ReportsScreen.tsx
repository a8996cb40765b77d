import { DatabaseBackup, Printer, Upload } from "lucide-react";
import { useId, useState } from "react";
import {
  downloadAdminDocument,
  downloadBackup,
  downloadCandidateDocument,
  downloadCandidatesCsv,
  downloadCompleteBackup,
  downloadKpisCsv,
  errorText,
  loadDatacenterStatus,
  restoreBackup,
  restoreCompleteBackup,
} from "../core/api";
import type { Candidate, DatacenterStatus } from "../core/contract";
import { chooseLocalFiles, saveWithNotice, type Download } from "../core/files";
import {
  AdminOnly,
  BarList,
  Button,
  DownloadButton,
  FigureTiles,
  showToast,
  Table,
  WordConfirmDialog,
  type TableColumn,
} from "../core/kit";
import type { ScreenProps } from "../core/shell";
import { useSideFetch } from "../core/useSideFetch";
import { selectIsAdmin, useChange } from "../core/snapshot";
import { CoverageDonut } from "../assessments";
import {
  formatLastSaved,
  INVALID_BACKUP,
  readChosenBackup,
  reErasedLine,
  topCandidates,
  type ChosenBackup,
} from "./rules";
import { percent, sheetFileName } from "../core/text";

function Save({
  label,
  download,
  name,
  variant = "secondary",
}: {
  label: string;
  download: Download;
  name: string;
  variant?: "primary" | "secondary";
}) {
  return (
    <DownloadButton
      label={label}
      variant={variant}
      onDownload={() => saveWithNotice(download, name)}
    />
  );
}

// An application the AI never scored shows the dash of an absent figure.
function scoreText(score: number | null | undefined, unit = ""): string {
  return score === null || score === undefined ? "—" : `${score}${unit}`;
}

function TopCandidates({ candidates }: { candidates: readonly Candidate[] }) {
  return (
    <BarList
      ordered
      bars={topCandidates(candidates).map((candidate, index) => {
        const score = candidate.metricReport?.overallScore ?? 0;
        const label = `${candidate.fullName} — ${candidate.targetRoleTitle}`;
        return {
          key: candidate.id,
          label,
          title: label,
          figure: (
            <>
              <strong>{score}/100</strong> · {candidate.decision}
            </>
          ),
          share: percent(score, 100),
          tone: index < 2 ? "accent" : "grey",
        };
      })}
    />
  );
}

function DocumentCard({ snapshot }: Pick<ScreenProps, "snapshot">) {
  const k = snapshot.kpis;
  return (
    <section className="tv-admin-card" aria-labelledby="tv-reports-title">
      <header className="tv-admin-reports__head">
        <div>
          <h1 id="tv-reports-title" className="tv-page-heading__title tv-page-heading__title--text">
            Centro de Documentos y Telemetría para el Administrador
          </h1>
          <p className="tv-page-heading__subtitle">
            Descarga informes ejecutivos listos para entregar en Word, tablas
            Excel con telemetría completa de candidatos, resultados psicológicos
            IA y KPIs de fuentes.
          </p>
        </div>
        <Button icon={Printer} onClick={() => window.print()}>
          Imprimir / Guardar PDF
        </Button>
      </header>
      <FigureTiles
        figures={[
          { label: "Candidatos en Base", value: k.totalCandidates },
          {
            label: "Cobertura Vacantes",
            value: `${k.coveragePercent}%`,
            tone: "accent",
          },
          {
            label: "Psicológicas Completas",
            value: `${k.psychCompletedCount} / ${k.totalCandidates}`,
          },
          {
            label: "Fuente Líder",
            value: k.topBoardName,
            name: k.topBoardName,
            detail: `${k.topBoardCandidates} postulantes`,
          },
        ]}
      />
      <div className="tv-admin-summary">
        <div>
          <h2 className="tv-admin-card__title">
            Cobertura de Vacantes (Resumen Gerencial)
          </h2>
          <CoverageDonut
            percent={k.coveragePercent}
            title="Cobertura de Vacantes"
            centreText={`${k.coveragePercent}%`}
            centreSubtext={`${k.filledVacancies}/${k.totalVacancies} plazas`}
            filledValue={`${k.filledVacancies} cubiertas`}
            remainingValue={`${k.remainingVacancies} pendientes`}
          />
        </div>
        <div>
          <h2 className="tv-admin-card__title">
            Top Candidatos por Índice Global IA (Listos para Gerencia)
          </h2>
          <TopCandidates candidates={snapshot.candidates} />
        </div>
      </div>
      <div className="tv-admin-reports">
        <article className="tv-admin-report tv-admin-report--accent">
          <h2 className="tv-admin-card__title">Informe Ejecutivo Administrador</h2>
          <p className="tv-admin-text">
            Documento Word (.doc) estructurado con resumen gerencial de{" "}
            {snapshot.companyName}, cobertura de vacantes, ranking de fuentes,
            cuadro de puntuaciones IA y estado psicológico de cada candidato.
          </p>
          <Save
            label="Descargar Informe (.doc)"
            variant="primary"
            download={downloadAdminDocument}
            name="Informe_Ejecutivo.doc"
          />
        </article>
        <article className="tv-admin-report">
          <h2 className="tv-admin-card__title">Telemetría de Candidatos (.csv)</h2>
          <p className="tv-admin-text">
            Archivo compatible con Excel (UTF-8) con edad, procedencia,
            universidad, carrera, años trabajados, especificaciones, puntajes
            técnicos, 5 dimensiones psicológicas y decisión Jefe de RR.HH.
          </p>
          <Save
            label="Descargar Base Excel (.csv)"
            download={downloadCandidatesCsv}
            name="Candidatos.csv"
          />
        </article>
        <article className="tv-admin-report">
          <h2 className="tv-admin-card__title">KPIs de Procesos y Fuentes (.csv)</h2>
          <p className="tv-admin-text">
            Reporte tabular descargable con cobertura por vacante minera,
            propuestas enviadas a cada fuente, candidatos aportados,
            preseleccionados, contratados y tiempos de respuesta.
          </p>
          <Save
            label="Descargar KPIs Excel (.csv)"
            download={downloadKpisCsv}
            name="KPIs_Fuentes.csv"
          />
        </article>
      </div>
    </section>
  );
}

const REPORT_COLUMNS: readonly TableColumn[] = [
  { header: "CANDIDATO" },
  { header: "PUESTO OBJETIVO" },
  { header: "TÉCNICO", numeric: true },
  { header: "PSICOLÓGICO", numeric: true },
  { header: "GLOBAL IA", numeric: true },
  { header: "ESTADO" },
  { header: "ARCHIVO" },
];

function SheetCard({ snapshot }: Pick<ScreenProps, "snapshot">) {
  const id = useId();
  const candidates = snapshot.candidates;
  const [chosenId, setChosenId] = useState(candidates[0]?.id ?? "");
  const chosen =
    candidates.find((c) => c.id === chosenId) ?? candidates[0] ?? null;
  return (
    <section className="tv-admin-card" aria-labelledby={id}>
      <header className="tv-admin-reports__head">
        <div>
          <h2 id={id} className="tv-admin-card__title">
            Ficha Individual Descargable por Candidato (.doc)
          </h2>
          <p className="tv-admin-text">
            Selecciona cualquier postulante para generar su documento individual
            con métricas completas, observaciones de la prueba psicológica
            automática y veredicto de {snapshot.hrChiefName}.
          </p>
        </div>
        {chosen && (
          <div className="tv-admin-actions">
            <select
              className="tv-input"
              aria-label="Seleccionar candidato para descargar ficha"
              value={chosen.id}
              onChange={(event) => setChosenId(event.target.value)}
            >
              {candidates.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.fullName} — {c.targetRoleTitle} ({scoreText(c.metricReport?.overallScore, " pts")})
                </option>
              ))}
            </select>
            <Save
              label="Descargar Ficha (.doc)"
              variant="primary"
              download={() => downloadCandidateDocument(chosen.id)}
              name={sheetFileName(chosen.fullName)}
            />
          </div>
        )}
      </header>
      <Table
        columns={REPORT_COLUMNS}
        rows={candidates}
        rowKey={(c) => c.id}
        renderRow={(c) => {
          const psych = c.psychEvaluation?.averageScore;
          return (
            <tr>
              <td>
                <strong>{c.fullName}</strong>
              </td>
              <td>{c.targetRoleTitle}</td>
              <td className="tv-table__num">
                {scoreText(c.metricReport?.technicalSpecsScore)}
              </td>
              <td className="tv-table__num">
                {psych === null || psych === undefined ? "Pend." : psych}
              </td>
              <td className="tv-table__num tv-admin-accent">
                <strong>{scoreText(c.metricReport?.overallScore, "/100")}</strong>
              </td>
              <td>{c.decision}</td>
              <td>
                <SmallSave
                  label=".doc"
                  title={`.doc (ficha de ${c.fullName})`}
                  download={() => downloadCandidateDocument(c.id)}
                  name={sheetFileName(c.fullName)}
                />
              </td>
            </tr>
          );
        }}
      />
    </section>
  );
}

function SmallSave({
  label,
  title,
  download,
  name,
}: {
  label: string;
  title: string;
  download: Download;
  name: string;
}) {
  return (
    <DownloadButton
      size="sm"
      icon={null}
      label={label}
      title={title}
      onDownload={() => saveWithNotice(download, name)}
    />
  );
}

interface Pending {
  chosen: ChosenBackup;
  fileName: string;
}

function RestoreDialog({
  pending,
  restoring,
  onCancel,
  onRestore,
}: {
  pending: Pending;
  restoring: boolean;
  onCancel: () => void;
  onRestore: () => void;
}) {
  return (
    <WordConfirmDialog
      title="Restaurar respaldo"
      word="RESTAURAR"
      confirmLabel="Restaurar datos"
      busyLabel="Restaurando..."
      busy={restoring}
      onCancel={onCancel}
      onConfirm={onRestore}
    >
      <p className="tv-admin-text">Archivo: {pending.fileName}</p>
      <div className="tv-admin-accent-box">
        Esto reemplazará TODOS los datos actuales (candidatos, requerimientos,
        fuentes, criterios) por los del archivo. Esta acción no se puede
        deshacer.
      </div>
    </WordConfirmDialog>
  );
}

function statusLine(status: DatacenterStatus | null, snapshot: ScreenProps["snapshot"]) {
  const c = status?.candidatesCount ?? snapshot.candidates.length;
  const v = status?.vacanciesCount ?? snapshot.jobNeeds.length;
  const b = status?.boardsCount ?? snapshot.jobBoards.length;
  const total = status?.totalRecords ?? c + v + b;
  const criteria = status ? `, ${status.criteriaCount ?? 0} criterios` : "";
  return `Registros activos: ${total} (${c} postulaciones, ${v} requerimientos, ${b} fuentes${criteria}).`;
}

function useDatacenterStatus(snapshot: ScreenProps["snapshot"]) {
  const { data, reload } = useSideFetch(loadDatacenterStatus, [
    snapshot.candidates.length,
    snapshot.jobNeeds.length,
    snapshot.kpis.psychCompletedCount,
  ]);
  const status = data && typeof data === "object" ? data : null;
  return { status, reload };
}

function BackupCard(props: ScreenProps) {
  const id = useId();
  const { status, reload } = useDatacenterStatus(props.snapshot);
  const [success, setSuccess] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const restore = useChange(() => undefined);

  async function chooseBackup() {
    setSuccess(null);
    setFailure(null);
    try {
      const [file] = await chooseLocalFiles({
        filterName: "Respaldo JSON o completo (ZIP)",
        extensions: ["json", "zip"],
        multiple: false,
      });
      if (!file) return;
      const chosen = readChosenBackup(await file.read());
      if (!chosen) {
        setFailure(INVALID_BACKUP);
        return;
      }
      setPending({ chosen, fileName: file.name });
    } catch (error) {
      setFailure(errorText(error));
    }
  }

  async function runRestore() {
    if (!pending) return;
    const refused: { text?: string } = {};
    const done = await restore.run(async () => {
      try {
        const { chosen } = pending;
        const answer =
          chosen.kind === "zip"
            ? await restoreCompleteBackup(chosen.archive, "RESTAURAR")
            : await restoreBackup(chosen.backup, "RESTAURAR");
        if (!answer?.state) await props.refresh();
        return answer ?? {};
      } catch (error) {
        refused.text = errorText(error);
        throw error;
      }
    });
    setPending(null);
    if (!done) {
      setFailure(refused.text ?? "No se pudo restaurar el respaldo.");
      return;
    }
    setSuccess(
      "Respaldo restaurado correctamente. Los datos fueron reemplazados por los del archivo." +
        reErasedLine(done.reErased),
    );
    showToast("Respaldo restaurado correctamente.", "ok");
    reload();
  }

  return (
    <section className="tv-admin-card" aria-labelledby={id}>
      <header className="tv-admin-reports__head">
        <div>
          <h2 id={id} className="tv-admin-card__title">
            Respaldo y restauración de datos
          </h2>
          <p className="tv-admin-text">
            Descarga una copia de los datos del sistema o restaura una copia
            anterior.
          </p>
        </div>
        {status && (
          <p className="tv-admin-text">
            Último movimiento: {formatLastSaved(status.lastSavedAt)}
          </p>
        )}
      </header>
      <div className="tv-admin-grey">
        <p className="tv-admin-strong">
          <DatabaseBackup size={16} aria-hidden="true" /> Estado de los datos (
          {status?.mode ?? "servidor"})
        </p>
        <p className="tv-admin-text">{statusLine(status, props.snapshot)}</p>
        {status?.storagePath && (
          <p className="tv-admin-text">
            Carpeta de CVs en el servidor:{" "}
            <span className="tv-admin-mono">{status.storagePath}</span>
          </p>
        )}
        <AdminOnly allowed={selectIsAdmin(props.snapshot)}>
          <div className="tv-admin-actions">
            <Save
              label="Descargar respaldo (.json)"
              download={downloadBackup}
              name="Respaldo_Trevanto.json"
            />
            <Save
              label="Respaldo completo (con CVs)"
              download={downloadCompleteBackup}
              name="Respaldo_Completo_Trevanto.zip"
            />
            <Button
              icon={Upload}
              loading={restore.busy}
              onClick={() => void chooseBackup()}
            >
              {restore.busy ? "Restaurando..." : "Restaurar respaldo (.json o .zip)"}
            </Button>
          </div>
        </AdminOnly>
        {success && <p className="tv-admin-ok">{success}</p>}
        {failure && (
          <p className="tv-admin-bad" role="alert">
            {failure}
          </p>
        )}
      </div>
      {pending && (
        <RestoreDialog
          pending={pending}
          restoring={restore.busy}
          onCancel={() => setPending(null)}
          onRestore={() => void runRestore()}
        />
      )}
    </section>
  );
}

/** The section "Reportes": documents, candidate sheets, backup and restore. */
export function ReportsScreen(props: ScreenProps) {
  return (
    <div className="tv-admin">
      <DocumentCard snapshot={props.snapshot} />
      <SheetCard snapshot={props.snapshot} />
      <BackupCard {...props} />
    </div>
  );
}
