import { Send } from "lucide-react";
import { useMemo, useState, type FormEvent } from "react";
import { downloadKpisCsv, recordProposal } from "../core/api";
import type { JobBoard, JobNeed, Kpis } from "../core/contract";
import { saveWithNotice } from "../core/files";
import {
  BarList,
  Button,
  DownloadButton,
  FigureTiles,
  Notice,
  Table,
  type TableColumn,
} from "../core/kit";
import type { ScreenProps } from "../core/shell";
import { selectJobBoardsById, useChange } from "../core/snapshot";
import { percent } from "../core/text";
import { CoverageDonut } from "./CoverageDonut";
import {
  firstRequirementId,
  firstSourceId,
  preselectionPercent,
  proposalMessage,
  publishedSourcesText,
  rankedSources,
  rankLabel,
} from "./rules";
import { SourceBars } from "./SourceBars";
import "./assessments.css";

const AGREEMENT_HINT =
  "Porcentaje de postulaciones ya revisadas por RR.HH. cuya decisión coincide con el veredicto de la IA (Pre-aprobado = Aprobado o Contratado; Pre-denegado = Rechazado). Las pendientes de revisión no cuentan.";

function KeyFigures({
  kpis,
  activeSources,
}: {
  kpis: Kpis;
  activeSources: number;
}) {
  return (
    <FigureTiles
      className="tv-as-kpi-tiles"
      figures={[
        {
          label: "Cobertura de Vacantes",
          value: `${kpis.coveragePercent}%`,
          tone: "accent",
          detail: `${kpis.filledVacancies} de ${kpis.totalVacancies} plazas`,
        },
        {
          label: "Propuestas Enviadas",
          value: kpis.totalProposalsSent,
          detail: `En ${activeSources} fuentes activas`,
        },
        {
          label: "Tiempo Promedio Proceso",
          value: `${kpis.avgProcessDays} días`,
          detail: `Acuerdo IA/RR.HH.: ${kpis.aiAgreementRate}%`,
          detailTitle: AGREEMENT_HINT,
          note: "Acuerdo = decisiones de RR.HH. ya tomadas que coinciden con el veredicto de la IA.",
        },
        {
          label: "Fuente Líder en Postulantes",
          value: kpis.topBoardName,
          name: kpis.topBoardName,
          detail: `${kpis.topBoardCandidates} candidatos enviados`,
        },
      ]}
    />
  );
}

function SourceRanking({ ranked }: { ranked: readonly JobBoard[] }) {
  const scale = Math.max(1, ranked[0]?.candidatesReceived ?? 0);
  return (
    <BarList
      ordered
      detailed
      bars={ranked.map((board, index) => ({
        key: board.id,
        label: (
          <>
            <span className="tv-as-ranking__rank tv-as-digits">{rankLabel(index)}</span>{" "}
            <strong>{board.name}</strong>{" "}
            <small className="tv-as-muted">· {board.category}</small>
          </>
        ),
        figure: (
          <>
            <span className="tv-as-digits">Propuestas: {board.proposalsSent}</span>
            <span className="tv-as-digits">
              Candidatos: <span className="tv-as-accent-text">{board.candidatesReceived}</span>
            </span>
            <span className="tv-as-digits">Preselección: {preselectionPercent(board)}%</span>
            <span className="tv-as-digits">
              Contratados: <span className="tv-as-sage-text">{board.hiredCount}</span>
            </span>
          </>
        ),
        share: percent(board.candidatesReceived, scale),
      }))}
    />
  );
}

const URGENCY_CLASS: Record<string, string> = {
  Urgente: "tv-as-urgency--high",
  Media: "tv-as-urgency--medium",
};

const COVERAGE_COLUMNS: readonly TableColumn[] = [
  { header: "Puesto / Vacante" },
  { header: "Área Minera" },
  { header: "Urgencia" },
  { header: "Fuentes Publicadas" },
  { header: "Cubiertas / Req.", numeric: true },
  { header: "Avance", numeric: true },
];

function CoverageTable({
  needs,
  boardsById,
}: {
  needs: readonly JobNeed[];
  boardsById: ReadonlyMap<string, JobBoard>;
}) {
  return (
    <Table
      minWidth="780px"
      alignTop
      columns={COVERAGE_COLUMNS}
      rows={needs}
      rowKey={(need) => need.id}
      renderRow={(need) => (
        <tr className="tv-table__row--hover">
          <td>
            <strong>{need.title}</strong>
          </td>
          <td>{need.department}</td>
          <td>
            <span className={`tv-as-urgency ${URGENCY_CLASS[need.urgency] ?? ""}`}>
              {need.urgency}
            </span>
          </td>
          <td>{publishedSourcesText(need, boardsById)}</td>
          <td className="tv-table__num tv-as-digits">
            {need.filledCount}/{need.vacancies}
          </td>
          <td className="tv-table__num tv-as-digits">
            <strong className="tv-as-accent-text">
              {percent(need.filledCount, need.vacancies)}%
            </strong>
          </td>
        </tr>
      )}
    />
  );
}

function ProposalForm({
  needs,
  boards,
}: {
  needs: readonly JobNeed[];
  boards: readonly JobBoard[];
}) {
  // Chosen once, when the screen opens; later snapshots do not reset them.
  const [requirementId, setRequirementId] = useState(() =>
    firstRequirementId(needs),
  );
  const [sourceId, setSourceId] = useState(() => firstSourceId(boards));
  const [message, setMessage] = useState<string | null>(null);
  const { run, busy } = useChange();

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (requirementId === "" || sourceId === "") return;
    // The names as the lists showed them when the form was sent.
    const title = needs.find((n) => n.id === requirementId)?.title ?? "";
    const sourceName = boards.find((b) => b.id === sourceId)?.name ?? "";
    setMessage(null);
    const done = await run(() => recordProposal(sourceId, requirementId));
    if (done) setMessage(proposalMessage(title, sourceName));
  }

  return (
    <form className="tv-as-stack" onSubmit={submit}>
      <div className="tv-field">
        <label className="tv-field__label" htmlFor="kpi-requirement">
          Vacante a publicar
        </label>
        <select
          id="kpi-requirement"
          value={requirementId}
          onChange={(e) => setRequirementId(e.target.value)}
        >
          {needs.map((need) => (
            <option key={need.id} value={need.id}>
              {need.title}
            </option>
          ))}
        </select>
      </div>
      <div className="tv-field">
        <label className="tv-field__label" htmlFor="kpi-source">
          Fuente destino
        </label>
        <select
          id="kpi-source"
          value={sourceId}
          onChange={(e) => setSourceId(e.target.value)}
        >
          {boards.map((board) => (
            <option key={board.id} value={board.id}>
              {board.name} ({board.candidatesReceived} candidatos)
            </option>
          ))}
        </select>
      </div>
      {message && (
        <Notice kind="info">{message}</Notice>
      )}
      <Button type="submit" variant="primary" icon={Send} loading={busy}>
        {busy ? "Registrando..." : "Registrar Propuesta"}
      </Button>
    </form>
  );
}

/** Coverage of the requirements and how each recruitment source performs. */
export function KpiScreen({ snapshot }: ScreenProps) {
  const { kpis, jobBoards, jobNeeds } = snapshot;
  const ranked = useMemo(() => rankedSources(jobBoards), [jobBoards]);
  const activeSources = jobBoards.filter((b) => b.active).length;
  const boardsById = selectJobBoardsById(snapshot);

  return (
    <div className="tv-as-screen">
      <section className="tv-card tv-as-screen-head" aria-labelledby="kpi-title">
        <div className="tv-as-screen-head__row">
          <div>
            <h1 id="kpi-title" className="tv-page-heading__title tv-page-heading__title--text">
              KPIs de Procesos, Cobertura de Vacantes y Fuentes de
              Reclutamiento
            </h1>
            <p className="tv-as-muted">
              Control de avance de vacantes, canales donde se envían
              propuestas y ranking de fuentes que más candidatos aportan.
            </p>
          </div>
          <DownloadButton
            label="Descargar KPIs y Fuentes (.csv)"
            onDownload={() => saveWithNotice(downloadKpisCsv, "KPIs_Fuentes.csv")}
          />
        </div>
        <KeyFigures kpis={kpis} activeSources={activeSources} />
      </section>

      <div className="tv-as-band tv-as-band--4-8">
        <section className="tv-card" aria-labelledby="kpi-donut">
          <h2 id="kpi-donut" className="tv-as-card-title">
            Cobertura Global de Plazas
          </h2>
          <p className="tv-as-muted tv-as-card-text">
            Avance consolidado frente a vacantes abiertas.
          </p>
          <CoverageDonut
            percent={kpis.coveragePercent}
            title="Cobertura Global de Vacantes"
            centreText={`${kpis.coveragePercent}%`}
            centreSubtext={`${kpis.filledVacancies}/${kpis.totalVacancies} plazas`}
            filledValue={`${kpis.filledVacancies} cubiertas`}
            remainingValue={`${kpis.remainingVacancies} pendientes`}
          />
        </section>
        <section className="tv-card tv-as-card--scroll" aria-labelledby="kpi-bars">
          <h2 id="kpi-bars" className="tv-as-card-title">
            Rendimiento Comparativo por Fuente
          </h2>
          <p className="tv-as-muted tv-as-card-text">
            Propuestas enviadas frente a candidatos recibidos y
            preseleccionados por la IA.
          </p>
          <SourceBars sources={ranked} />
        </section>
      </div>

      <div className="tv-as-band tv-as-band--8-4">
        <section className="tv-card" aria-labelledby="kpi-ranking">
          <h2 id="kpi-ranking" className="tv-as-card-title">
            Fuentes: Propuestas Enviadas vs Candidatos Recibidos
          </h2>
          <p className="tv-as-muted tv-as-card-text">
            Ordenadas de mayor a menor según cuántos candidatos ha aportado
            cada fuente.
          </p>
          <SourceRanking ranked={ranked} />
        </section>
        <section className="tv-card" aria-labelledby="kpi-proposal">
          <h2 id="kpi-proposal" className="tv-as-card-title">
            Registrar Propuesta en una Fuente
          </h2>
          <p className="tv-as-muted tv-as-card-text">
            Registra que una vacante fue enviada a una fuente (portal, red
            profesional, referidos) para llevar el conteo de propuestas.
          </p>
          <ProposalForm needs={jobNeeds} boards={jobBoards} />
        </section>
      </div>

      <section className="tv-card" aria-labelledby="kpi-coverage">
        <h2 id="kpi-coverage" className="tv-as-card-title">
          Cobertura por Requerimiento
        </h2>
        <CoverageTable needs={jobNeeds} boardsById={boardsById} />
      </section>
    </div>
  );
}
