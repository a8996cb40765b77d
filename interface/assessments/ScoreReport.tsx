import { CircleAlert, CircleCheck } from "lucide-react";
import {
  downloadCandidateDocument,
  downloadCandidatesCsv,
} from "../core/api";
import type { Candidate, ExcelTestResult, Id } from "../core/contract";
import { saveWithNotice } from "../core/files";
import { DownloadButton, Notice, Table, type TableColumn } from "../core/kit";
import { RadarChart } from "./RadarChart";
import { passingText, verdictTone } from "./rules";
import { sheetFileName } from "../core/text";

const ROW_COLUMNS: readonly TableColumn[] = [
  { header: "Ítem / Pregunta" },
  { header: "Respuesta" },
  { header: "Puntaje", numeric: true },
  { header: "Concreto", numeric: true },
];

function ExcelResultBox({ result }: { result: ExcelTestResult | undefined }) {
  if (!result) {
    return (
      <p className="tv-as-dashed-note">
        Este candidato aún no tiene un archivo Excel resuelto cargado. Sube el
        Excel resuelto en el panel izquierdo para que la IA analice sus
        respuestas y entregue los resultados concretos.
      </p>
    );
  }
  const tone = verdictTone(result.concreteVerdict);
  const Symbol = tone === "success" ? CircleCheck : CircleAlert;
  const judged = result.passed === true || result.passed === false;
  return (
    <div className={`tv-as-result tv-as-result--${tone}`}>
      <div className="tv-as-result__head">
        <h3 className="tv-as-result__title">
          <Symbol size={16} aria-hidden="true" />
          Resultados IA según Excel ({result.testName}):{" "}
          {result.concreteVerdict}
        </h3>
        <span className="tv-as-digits tv-as-result__score">
          {result.autoComputedScore}/100 ({result.answeredCount}/
          {result.totalQuestions} ítems)
        </span>
      </div>
      {judged && (
        <p className="tv-as-result__mark">
          <span
            className={`tv-as-pill ${result.passed ? "tv-as-pill--passed" : "tv-as-pill--failed"}`}
          >
            {result.passed ? "Aprobada" : "No aprobada"}
          </span>
          {" · puntaje mínimo exigido: "}
          <span className="tv-as-digits">{passingText(result.passingScore)}</span>
        </p>
      )}
      <p className="tv-as-result__file">
        Archivo: {result.fileName} · {result.uploadedAt}
      </p>
      <p className="tv-as-result__analysis">{result.aiAnalysis}</p>
      {result.parsedRows.length > 0 && (
        <Table
          compact
          alignTop
          className="tv-as-result__rows"
          columns={ROW_COLUMNS}
          rows={result.parsedRows}
          rowKey={(_, index) => index}
          renderRow={(row) => (
            <tr>
              <td>{row.item}</td>
              <td>{row.answer}</td>
              <td className="tv-table__num tv-as-digits">{row.score}/100</td>
              <td className={`tv-table__num ${row.concrete ? "tv-as-good" : "tv-as-bad"}`}>
                {row.concrete ? "Sí" : "Incompleto"}
              </td>
            </tr>
          )}
        />
      )}
    </div>
  );
}

function ScoreTile({
  label,
  value,
  accent = false,
}: {
  label: string;
  value: number | null | undefined;
  accent?: boolean;
}) {
  const known = typeof value === "number";
  return (
    <div className={`tv-as-score${accent ? " tv-as-score--accent" : ""}`}>
      <span className="tv-as-score__label">{label}</span>
      <span className="tv-as-score__figure tv-as-digits">
        {known ? value : "—"}
      </span>
      <span className="tv-as-score__track" aria-hidden="true">
        <span
          className="tv-as-score__fill"
          style={{ width: `${known ? Math.min(100, Math.max(0, value)) : 0}%` }}
        />
      </span>
    </div>
  );
}

/** The selected person's scores, latest Excel result and observations. */
export function ScoreReport({
  candidate,
  psychMessage,
}: {
  candidate: Candidate | null;
  psychMessage: string | null;
}) {
  if (!candidate) {
    return (
      <section className="tv-card" aria-label="Reporte de puntuaciones">
        <p className="tv-as-muted">
          Selecciona un candidato de la tabla o registra uno nuevo.
        </p>
      </section>
    );
  }
  const evaluation = candidate.psychEvaluation;
  const report = candidate.metricReport;
  return (
    <section className="tv-card tv-as-stack" aria-labelledby="tests-report">
      <div className="tv-as-screen-head__row">
        <div>
          <h2 id="tests-report" className="tv-as-card-title">
            Reporte de Puntuaciones y Resultados — {candidate.fullName}
          </h2>
          <p className="tv-as-muted tv-as-small">
            Evaluación de la persona (vale para todas sus postulaciones)
          </p>
          <p className="tv-as-muted tv-as-small">
            {candidate.targetRoleTitle} · Código:{" "}
            <span className="tv-as-digits">{evaluation.accessCode}</span>
          </p>
        </div>
        <DownloadButton
          label="Descargar Reporte (.doc)"
          variant="primary"
          onDownload={() =>
            saveWithNotice(
              () => downloadCandidateDocument(candidate.id),
              sheetFileName(candidate.fullName),
            )
          }
        />
      </div>
      {psychMessage && (
        <Notice kind="success">{psychMessage}</Notice>
      )}
      <ExcelResultBox result={candidate.excelTestResults?.[0]} />
      <div className="tv-as-scores">
        <ScoreTile
          label="Técnico / Specs"
          value={report?.technicalSpecsScore}
        />
        <ScoreTile label="Experiencia" value={report?.experienceScore} />
        <ScoreTile label="Formación" value={report?.educationCareerScore} />
        <ScoreTile label="Pruebas / Eval." value={report?.psychScore} accent />
        <div className="tv-as-score tv-as-score--overall">
          <span className="tv-as-score__label">Global Puesto</span>
          <span className="tv-as-score__overall tv-as-digits">
            {typeof report?.overallScore === "number"
              ? `${report.overallScore}/100`
              : "—"}
          </span>
        </div>
      </div>
      <div className="tv-as-grey-box">
        <div className="tv-as-grey-box__chart">
          {evaluation.scores ? (
            <RadarChart scores={evaluation.scores} />
          ) : (
            <p className="tv-as-dashed-note">
              Gráfico disponible en cuanto subas el Excel resuelto de la
              prueba.
            </p>
          )}
        </div>
        <div className="tv-as-grey-box__text">
          <h3 className="tv-as-small-title">
            Observación IA sobre Resultados ({evaluation.aptitudeLevel})
          </h3>
          <p className="tv-as-prose">{evaluation.aiPsychObservation}</p>
          <hr />
          <h3 className="tv-as-small-title">
            Dictamen Completo del Puesto (listo para Gerencia)
          </h3>
          <p className="tv-as-prose">{report?.aiDetailedReport}</p>
        </div>
      </div>
    </section>
  );
}

const STATUS_CLASS: Record<string, string> = {
  Completada: "tv-as-good",
  Enviada: "tv-as-accent-text",
};

const VERDICT_CLASS = {
  success: "tv-as-good",
  warning: "tv-as-warn",
  error: "tv-as-bad",
} as const;

const RESULT_COLUMNS: readonly TableColumn[] = [
  { header: "Candidato" },
  { header: "Prueba Excel / Estado" },
  { header: "Resultado Excel IA" },
  { header: "Estabilidad", numeric: true },
  { header: "Tolerancia 14x7", numeric: true },
  { header: "Seguridad HSEC", numeric: true },
  { header: "Equipo", numeric: true },
  { header: "Razonamiento", numeric: true },
  { header: "Promedio", numeric: true },
  { header: "Aptitud IA" },
];

function Score({ value }: { value: number | undefined }) {
  return <td className="tv-table__num tv-as-digits">{value ?? "-"}</td>;
}

/** Every candidate's tests and scores; a row click selects the candidate. */
export function ResultsTable({
  candidates,
  selectedId,
  onSelect,
}: {
  candidates: readonly Candidate[];
  selectedId: Id | null;
  onSelect: (id: Id) => void;
}) {
  return (
    <section className="tv-card" aria-labelledby="tests-results">
      <div className="tv-as-screen-head__row">
        <div>
          <h2 id="tests-results" className="tv-as-card-title">
            Tabla de Pruebas y Resultados Automáticos (Observada por la IA)
          </h2>
          <p className="tv-as-muted tv-as-card-text">
            Cada Excel resuelto cargado registra la prueba y recalcula las
            puntuaciones del candidato para Gerencia.
          </p>
        </div>
        <DownloadButton
          label="Exportar Tabla (.csv)"
          onDownload={() =>
            saveWithNotice(downloadCandidatesCsv, "Candidatos.csv")
          }
        />
      </div>
      <Table
        minWidth="980px"
        alignTop
        columns={RESULT_COLUMNS}
        rows={candidates}
        rowKey={(c) => c.id}
        renderRow={(c) => {
          const latest = c.excelTestResults?.[0];
          const evaluation = c.psychEvaluation;
          const scores = evaluation.scores ?? undefined;
          const selected = c.id === selectedId;
          return (
            <tr
              className={`tv-table__row--pick${selected ? " tv-table__row--selected" : ""}`}
              aria-current={selected ? "true" : undefined}
              onClick={() => onSelect(c.id)}
            >
              <td>
                <button
                  type="button"
                  className="tv-table__open"
                  onClick={(event) => {
                    event.stopPropagation();
                    onSelect(c.id);
                  }}
                >
                  {c.fullName}
                </button>
                <div className="tv-table__sub">{c.targetRoleTitle}</div>
              </td>
              <td>
                <div>
                  {latest?.testName ?? evaluation.testBatteryName}
                </div>
                <div
                  className={`tv-as-small ${STATUS_CLASS[evaluation.status] ?? "tv-as-muted"}`}
                >
                  {evaluation.status}
                </div>
              </td>
              <td>
                {latest ? (
                  <span
                    className={
                      VERDICT_CLASS[verdictTone(latest.concreteVerdict)]
                    }
                  >
                    {latest.concreteVerdict} ({latest.autoComputedScore}
                    /100)
                  </span>
                ) : (
                  <span className="tv-as-muted">Sin Excel cargado</span>
                )}
              </td>
              <Score value={scores?.estabilidadEmocional} />
              <Score value={scores?.toleranciaFaenaAltura} />
              <td className="tv-table__num tv-as-digits tv-as-semibold">
                {scores?.apegoSeguridadHSEC ?? "-"}
              </td>
              <Score value={scores?.trabajoEquipo} />
              <Score value={scores?.razonamientoOperativo} />
              <td className="tv-table__num tv-as-digits">
                {evaluation.averageScore == null ? (
                  "-"
                ) : (
                  <span className="tv-as-accent-text">
                    {evaluation.averageScore}/100
                  </span>
                )}
              </td>
              <td>{evaluation.aptitudeLevel}</td>
            </tr>
          );
        }}
      />
    </section>
  );
}
