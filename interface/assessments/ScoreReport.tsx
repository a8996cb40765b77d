import { CircleAlert, CircleCheck } from "lucide-react";
import {
  downloadCandidateDocument,
  downloadCandidatesCsv,
} from "../core/api";
import type { Candidate, ExcelTestResult, Id } from "../core/contract";
import { saveWithNotice } from "../core/files";
import { DownloadButton } from "../core/kit";
import { RadarChart } from "./RadarChart";
import { passingText, reportFileName, verdictTone } from "./rules";

function ExcelResultBox({ result }: { result: ExcelTestResult | undefined }) {
  if (!result) {
    return (
      <p className="tv-dashed-note">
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
    <div className={`tv-result tv-result--${tone}`}>
      <div className="tv-result__head">
        <h3 className="tv-result__title">
          <Symbol size={16} aria-hidden="true" />
          Resultados IA según Excel ({result.testName}):{" "}
          {result.concreteVerdict}
        </h3>
        <span className="tv-figures tv-result__score">
          {result.autoComputedScore}/100 ({result.answeredCount}/
          {result.totalQuestions} ítems)
        </span>
      </div>
      {judged && (
        <p className="tv-result__mark">
          <span
            className={`tv-pill ${result.passed ? "tv-pill--passed" : "tv-pill--failed"}`}
          >
            {result.passed ? "Aprobada" : "No aprobada"}
          </span>
          {" · puntaje mínimo exigido: "}
          <span className="tv-figures">{passingText(result.passingScore)}</span>
        </p>
      )}
      <p className="tv-result__file">
        Archivo: {result.fileName} · {result.uploadedAt}
      </p>
      <p className="tv-result__analysis">{result.aiAnalysis}</p>
      {result.parsedRows.length > 0 && (
        <div className="tv-table-scroll">
          <table className="tv-table tv-table--compact">
            <thead>
              <tr>
                <th scope="col">Ítem / Pregunta</th>
                <th scope="col">Respuesta</th>
                <th scope="col" className="tv-number">
                  Puntaje
                </th>
                <th scope="col" className="tv-number">
                  Concreto
                </th>
              </tr>
            </thead>
            <tbody>
              {result.parsedRows.map((row, index) => (
                <tr key={index}>
                  <td>{row.item}</td>
                  <td>{row.answer}</td>
                  <td className="tv-number tv-figures">{row.score}/100</td>
                  <td
                    className={`tv-number ${row.concrete ? "tv-good" : "tv-bad"}`}
                  >
                    {row.concrete ? "Sí" : "Incompleto"}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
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
    <div className={`tv-score${accent ? " tv-score--accent" : ""}`}>
      <span className="tv-score__label">{label}</span>
      <span className="tv-score__figure tv-figures">
        {known ? value : "—"}
      </span>
      <span className="tv-score__track" aria-hidden="true">
        <span
          className="tv-score__fill"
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
        <p className="tv-muted">
          Selecciona un candidato de la tabla o registra uno nuevo.
        </p>
      </section>
    );
  }
  const evaluation = candidate.psychEvaluation;
  const report = candidate.metricReport;
  return (
    <section className="tv-card tv-stack" aria-labelledby="tests-report">
      <div className="tv-screen-head__row">
        <div>
          <h2 id="tests-report" className="tv-card-title">
            Reporte de Puntuaciones y Resultados — {candidate.fullName}
          </h2>
          <p className="tv-muted tv-small">
            Evaluación de la persona (vale para todas sus postulaciones)
          </p>
          <p className="tv-muted tv-small">
            {candidate.targetRoleTitle} · Código:{" "}
            <span className="tv-figures">{evaluation.accessCode}</span>
          </p>
        </div>
        <DownloadButton
          label="Descargar Reporte (.doc)"
          variant="primary"
          onDownload={() =>
            saveWithNotice(
              () => downloadCandidateDocument(candidate.id),
              reportFileName(candidate.fullName),
            )
          }
        />
      </div>
      {psychMessage && (
        <p className="tv-line tv-line--success" role="status">
          {psychMessage}
        </p>
      )}
      <ExcelResultBox result={candidate.excelTestResults?.[0]} />
      <div className="tv-scores">
        <ScoreTile
          label="Técnico / Specs"
          value={report?.technicalSpecsScore}
        />
        <ScoreTile label="Experiencia" value={report?.experienceScore} />
        <ScoreTile label="Formación" value={report?.educationCareerScore} />
        <ScoreTile label="Pruebas / Eval." value={report?.psychScore} accent />
        <div className="tv-score tv-score--overall">
          <span className="tv-score__label">Global Puesto</span>
          <span className="tv-score__overall tv-figures">
            {typeof report?.overallScore === "number"
              ? `${report.overallScore}/100`
              : "—"}
          </span>
        </div>
      </div>
      <div className="tv-grey-box">
        <div className="tv-grey-box__chart">
          {evaluation.scores ? (
            <RadarChart scores={evaluation.scores} />
          ) : (
            <p className="tv-dashed-note">
              Gráfico disponible en cuanto subas el Excel resuelto de la
              prueba.
            </p>
          )}
        </div>
        <div className="tv-grey-box__text">
          <h3 className="tv-small-title">
            Observación IA sobre Resultados ({evaluation.aptitudeLevel})
          </h3>
          <p className="tv-prose">{evaluation.aiPsychObservation}</p>
          <hr />
          <h3 className="tv-small-title">
            Dictamen Completo del Puesto (listo para Gerencia)
          </h3>
          <p className="tv-prose">{report?.aiDetailedReport}</p>
        </div>
      </div>
    </section>
  );
}

const STATUS_CLASS: Record<string, string> = {
  Completada: "tv-good",
  Enviada: "tv-accent-text",
};

const VERDICT_CLASS = {
  success: "tv-good",
  warning: "tv-warn",
  error: "tv-bad",
} as const;

function Score({ value }: { value: number | undefined }) {
  return <td className="tv-number tv-figures">{value ?? "-"}</td>;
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
      <div className="tv-screen-head__row">
        <div>
          <h2 id="tests-results" className="tv-card-title">
            Tabla de Pruebas y Resultados Automáticos (Observada por la IA)
          </h2>
          <p className="tv-muted tv-card-text">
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
      <div className="tv-table-scroll">
        <table className="tv-table tv-table--results">
          <thead>
            <tr>
              <th scope="col">Candidato</th>
              <th scope="col">Prueba Excel / Estado</th>
              <th scope="col">Resultado Excel IA</th>
              <th scope="col" className="tv-number">
                Estabilidad
              </th>
              <th scope="col" className="tv-number">
                Tolerancia 14x7
              </th>
              <th scope="col" className="tv-number">
                Seguridad HSEC
              </th>
              <th scope="col" className="tv-number">
                Equipo
              </th>
              <th scope="col" className="tv-number">
                Razonamiento
              </th>
              <th scope="col" className="tv-number">
                Promedio
              </th>
              <th scope="col">Aptitud IA</th>
            </tr>
          </thead>
          <tbody>
            {candidates.map((c) => {
              const latest = c.excelTestResults?.[0];
              const evaluation = c.psychEvaluation;
              const scores = evaluation.scores ?? undefined;
              const selected = c.id === selectedId;
              return (
                <tr
                  key={c.id}
                  className={`tv-table__hover tv-table__pick${selected ? " tv-table__pick--selected" : ""}`}
                  aria-current={selected ? "true" : undefined}
                  onClick={() => onSelect(c.id)}
                >
                  <td>
                    <button
                      type="button"
                      className="tv-link-button"
                      onClick={(event) => {
                        event.stopPropagation();
                        onSelect(c.id);
                      }}
                    >
                      {c.fullName}
                    </button>
                    <div className="tv-muted tv-small">
                      {c.targetRoleTitle}
                    </div>
                  </td>
                  <td>
                    <div>
                      {latest?.testName ?? evaluation.testBatteryName}
                    </div>
                    <div
                      className={`tv-small ${STATUS_CLASS[evaluation.status] ?? "tv-muted"}`}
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
                      <span className="tv-muted">Sin Excel cargado</span>
                    )}
                  </td>
                  <Score value={scores?.estabilidadEmocional} />
                  <Score value={scores?.toleranciaFaenaAltura} />
                  <td className="tv-number tv-figures tv-semibold">
                    {scores?.apegoSeguridadHSEC ?? "-"}
                  </td>
                  <Score value={scores?.trabajoEquipo} />
                  <Score value={scores?.razonamientoOperativo} />
                  <td className="tv-number tv-figures">
                    {evaluation.averageScore == null ? (
                      "-"
                    ) : (
                      <span className="tv-accent-text">
                        {evaluation.averageScore}/100
                      </span>
                    )}
                  </td>
                  <td>{evaluation.aptitudeLevel}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </section>
  );
}
