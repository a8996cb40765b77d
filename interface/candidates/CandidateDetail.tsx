import { ArrowRight, FileText, RefreshCw } from "lucide-react";
import type { Ref } from "react";
import {
  downloadCandidateDocument,
  reclassifyCandidate,
} from "../core/api";
import type { Candidate, Snapshot } from "../core/contract";
import { saveWithNotice } from "../core/files";
import { Button, DownloadButton, showToast } from "../core/kit";
import type { Navigate } from "../core/shell";
import { aiUnavailableReason } from "../core/aiStatus";
import { useChange } from "../core/snapshot";
import { AiClassification } from "./AiClassification";
import { FRESH_CLASSIFICATION_TEXT } from "./verdictChanges";
import { CvActions } from "./CvActions";
import { CvSnippet } from "./CvSnippet";
import { PersonPanel } from "./PersonPanel";
import { candidateDate, candidateDateTime, decisionTone } from "./status";
import { StatusLabel } from "./StatusLabel";
import { sheetFileName } from "../core/text";

const INDEX_CELLS = [
  ["Técnico", "technicalSpecsScore"],
  ["Experiencia", "experienceScore"],
  ["Formación", "educationCareerScore"],
  ["Psicológico", "psychScore"],
  ["Global", "overallScore"],
] as const;

function Box({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="tv-cand-detail__box" aria-label={title}>
      <h3 className="tv-cand-caps">{title}</h3>
      {children}
    </section>
  );
}

function IndexBox({ c }: { c: Candidate }) {
  const report = c.metricReport;
  return (
    <Box title="Índice global">
      <dl className="tv-cand-detail__cells">
        {INDEX_CELLS.map(([label, key]) => {
          const value = report?.[key];
          return (
            <div key={key} className="tv-cand-detail__cell">
              <dt className="tv-cand-caps">{label}</dt>
              <dd>{value === null || value === undefined ? "—" : value}</dd>
            </div>
          );
        })}
      </dl>
      {report?.fitVerdict && (
        <p className="tv-cand-detail__fit">{report.fitVerdict}</p>
      )}
    </Box>
  );
}

function Notes({
  c,
  notesRef,
}: {
  c: Candidate;
  notesRef?: Ref<HTMLHeadingElement>;
}) {
  return (
    <>
      <h3 className="tv-cand-caps">Especificaciones</h3>
      {c.specifications.length > 0 && (
        <div className="tv-cand-detail__labels">
          {c.specifications.map((entry, i) => (
            <StatusLabel key={`${i}-${entry}`} tone="neutral">
              {entry}
            </StatusLabel>
          ))}
        </div>
      )}
      <h3 className="tv-cand-caps">Experiencia previa</h3>
      {c.workHistorySummary && (
        <p className="tv-cand-detail__text">{c.workHistorySummary}</p>
      )}
      <h3 ref={notesRef} tabIndex={-1} className="tv-cand-caps">
        Notas del evaluador
      </h3>
      {c.managerNotes && (
        <p className="tv-cand-detail__text">
          {c.managerNotes}
          {c.evaluatedBy && (
            <span className="tv-cand-detail__by">
              {" "}
              — {c.evaluatedBy}, {candidateDateTime(c.evaluatedAt)}
            </span>
          )}
        </p>
      )}
    </>
  );
}

/** The shown application's file, and what can be done with it from here. */
export function CandidateDetail({
  c,
  snapshot,
  navigate,
  snippet = null,
  notesRef,
}: {
  c: Candidate | null;
  snapshot: Snapshot;
  navigate: Navigate;
  /** Where its CV matched a search of the CVs' text. */
  snippet?: string | null;
  // Where the N key takes the focus: this screen shows the notes, it does not edit them.
  notesRef?: Ref<HTMLHeadingElement>;
}) {
  const reclassify = useChange();
  const aiReason = aiUnavailableReason(snapshot);
  if (!c) {
    return (
      <aside className="tv-cand-detail tv-cand-detail--empty" aria-label="Ficha">
        <p>Selecciona una postulación para ver su ficha.</p>
      </aside>
    );
  }
  const id = c.id;
  async function sendToQueue() {
    const done = await reclassify.run(() => reclassifyCandidate(id));
    if (done) showToast(FRESH_CLASSIFICATION_TEXT, "ok");
  }
  return (
    <aside className="tv-cand-detail" aria-label={`Ficha de ${c.fullName || "Sin nombre"}`}>
      <header className="tv-cand-detail__head">
        <div>
          <h2 className="tv-cand-detail__name">{c.fullName || "Sin nombre"}</h2>
          <p className="tv-cand-detail__sub">
            {c.targetRoleTitle} · {c.sourceBoardName} · ingresó el{" "}
            {candidateDate(c.createdAt)}
          </p>
        </div>
        <StatusLabel tone={decisionTone(c.decision)}>{c.decision}</StatusLabel>
      </header>
      <div className="tv-cand-detail__actions">
        <Button
          variant="primary"
          icon={ArrowRight}
          onClick={() => navigate("requerimientos", id)}
        >
          Decidir en Selección
        </Button>
        <DownloadButton
          label="Ficha Word"
          icon={FileText}
          onDownload={() =>
            saveWithNotice(
              () => downloadCandidateDocument(id),
              sheetFileName(c.fullName),
            )
          }
        />
        <Button
          icon={RefreshCw}
          loading={reclassify.busy}
          disabled={aiReason !== null}
          title={aiReason ?? undefined}
          onClick={sendToQueue}
        >
          Reclasificar con IA
        </Button>
      </div>
      {aiReason && <p className="tv-field__hint">{aiReason}</p>}
      <Box title="CV">
        {c.cvFileName && <p className="tv-cand-detail__file">{c.cvFileName}</p>}
        {snippet && (
          <p className="tv-cand-detail__text">
            <span className="tv-cand-caps">Coincidencia en el texto: </span>
            <CvSnippet snippet={snippet} />
          </p>
        )}
        <CvActions application={c} />
      </Box>
      <Box title="Clasificación de la IA">
        <AiClassification application={c} />
      </Box>
      <IndexBox c={c} />
      <section className="tv-cand-detail__box" aria-label="Datos de la persona">
        <PersonPanel application={c} snapshot={snapshot} />
      </section>
      <Notes c={c} notesRef={notesRef} />
    </aside>
  );
}
