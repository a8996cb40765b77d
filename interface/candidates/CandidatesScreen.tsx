import { Plus, Upload } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { CV_TEXT_SEARCH_LIMIT, downloadCandidatesCsv, recordDecision } from "../core/api";
import type { Candidate, Id, Snapshot } from "../core/contract";
import { saveWithNotice } from "../core/files";
import {
  Button,
  DownloadButton,
  FigureTiles,
  PageHeading,
  showToast,
} from "../core/kit";
import {
  ReviewKeysBar,
  useReviewKeys,
  type KeyDecision,
} from "../core/review";
import type { ScreenProps } from "../core/shell";
import { selectCandidatesById, useChange } from "../core/snapshot";
import { SummaryBars } from "./SummaryBars";
import { CandidateDetail } from "./CandidateDetail";
import { CandidateTable } from "./CandidateTable";
import { CvUploadDialog } from "./CvUploadDialog";
import {
  decisionRequest,
  DEFAULT_WEIGHT,
  formFor,
  refusedMove,
} from "./decision";
import { FilterBar } from "./FilterBar";
import { HireDialog } from "./HireDialog";
import {
  listApplications,
  NO_FILTERS,
  selectAiSummary,
  selectDecisionSummary,
  selectSearchLines,
  shownApplication,
  type ListFilters,
} from "./listing";
import { NewCandidateDialog } from "./NewCandidateDialog";
import { useCvTextSearch, type CvTextSearch } from "./useCvTextSearch";
import "./screen.css";

function Figures({ snapshot }: { snapshot: Snapshot }) {
  const k = snapshot.kpis;
  return (
    <FigureTiles
      figures={[
        { label: "Postulaciones", value: snapshot.candidates.length },
        {
          label: "Plazas cubiertas",
          value: `${k.filledVacancies}/${k.totalVacancies}`,
          detail: `${k.coveragePercent}% de cobertura`,
        },
        { label: "Aprobados + contratados", value: k.preselectedOrHired },
        { label: "Acuerdo con la IA", value: `${k.aiAgreementRate}%` },
        { label: "Días promedio de proceso", value: k.avgProcessDays },
      ]}
    />
  );
}

// The search lines are built once per snapshot; building them while the
// page is idle keeps them off both the first draw and the first keystroke.
function useSearchLinesWhenIdle(snapshot: Snapshot) {
  useEffect(() => {
    const build = () => selectSearchLines(snapshot);
    if (typeof requestIdleCallback === "function") {
      const handle = requestIdleCallback(build, { timeout: 2000 });
      return () => cancelIdleCallback(handle);
    }
    const handle = setTimeout(build, 50);
    return () => clearTimeout(handle);
  }, [snapshot]);
}

// What the search inside the CVs found, said where a screen reader hears it.
function TextSearchStatus({ search }: { search: CvTextSearch }) {
  let said = "";
  if (search.error) said = search.error;
  else if (search.loading) said = "Buscando en el texto de los CV…";
  else if (search.matches) {
    const n = search.matches.size;
    said =
      n === 0
        ? `Ningún CV contiene «${search.text}».`
        : `${n} ${n === 1 ? "CV coincide" : "CV coinciden"} con «${search.text}»` +
          (n >= CV_TEXT_SEARCH_LIMIT ? `; se muestran los ${n} más pertinentes.` : ".");
  }
  return (
    <p
      className={`tv-cand-textsearch${search.error ? " tv-cand-textsearch--error" : ""}`}
      role="status"
    >
      {said}
    </p>
  );
}

/**
 * Every application in the snapshot, filtered and searched, with the file
 * of the one selected; the first screen after sign-in.
 */
export function CandidatesScreen({
  snapshot,
  navigate,
  initialCandidateId,
}: ScreenProps) {
  const [search, setSearch] = useState("");
  const [textSearch, setTextSearch] = useState("");
  const cvSearch = useCvTextSearch(textSearch);
  const matches = cvSearch.matches;
  const [filters, setFilters] = useState<ListFilters>(NO_FILTERS);
  const [selectedId, setSelectedId] = useState<Id | null>(initialCandidateId);
  // Another screen may open this one for an application while it is shown.
  useEffect(() => {
    if (initialCandidateId) setSelectedId(initialCandidateId);
  }, [initialCandidateId]);
  const [uploading, setUploading] = useState(false);
  const [adding, setAdding] = useState(false);
  useSearchLinesWhenIdle(snapshot);

  const listed = useMemo(() => {
    const all = listApplications(snapshot, filters, search);
    return matches ? all.filter((c) => matches.has(c.id)) : all;
  }, [snapshot, filters, search, matches]);
  const selected = selectedId
    ? selectCandidatesById(snapshot).get(selectedId)
    : null;
  const shown = shownApplication(
    listed,
    selected && (!matches || matches.has(selected.id)) ? selected : null,
    filters,
    search,
  );

  const list = useRef<HTMLDivElement>(null);
  const notes = useRef<HTMLHeadingElement>(null);
  const [hiring, setHiring] = useState<Candidate | null>(null);
  const send = useChange();
  // The decision buttons live on the Requirements screen; from here a key
  // sends what that box sends for an application it has just opened.
  async function decide(c: Candidate, decision: KeyDecision) {
    const refused = refusedMove(c.decision, decision);
    const request = refused
      ? { error: refused }
      : decisionRequest(
          decision,
          c,
          snapshot.jobNeeds,
          formFor(c, DEFAULT_WEIGHT),
        );
    if ("error" in request) {
      showToast(request.error, "error");
      return false;
    }
    const done = await send.run(() => recordDecision(c.id, request.input));
    return done !== null;
  }
  const keys = useReviewKeys({
    order: listed,
    shown,
    list,
    select: setSelectedId,
    decide,
    hire: (c) => {
      const refused = refusedMove(c.decision, "Contratado");
      if (refused) showToast(refused, "error");
      else setHiring(c);
    },
    notes: () => notes.current?.focus(),
  });

  return (
    <div className="tv-candidates">
      <PageHeading
        title="Candidatos"
        subtitle="Una fila por postulación: datos de la persona, clasificación de la IA y decisión humana."
        actions={
          <>
            <DownloadButton
              label="Exportar CSV"
              onDownload={() =>
                saveWithNotice(downloadCandidatesCsv, "Candidatos.csv")
              }
            />
            <Button icon={Plus} onClick={() => setAdding(true)}>
              Nuevo candidato
            </Button>
            <Button
              variant="primary"
              icon={Upload}
              onClick={() => setUploading(true)}
            >
              Subir CV
            </Button>
          </>
        }
      />
      <Figures snapshot={snapshot} />
      <div className="tv-candidates__panels">
        <SummaryBars
          title="Decisión humana"
          items={selectDecisionSummary(snapshot)}
          unit=" postulaciones"
        />
        <SummaryBars
          title="Clasificación de la IA"
          items={selectAiSummary(snapshot)}
          unit=" postulaciones"
        />
      </div>
      <section className="tv-candidates__list" aria-label="Lista de postulaciones">
        <FilterBar
          snapshot={snapshot}
          search={search}
          onSearch={setSearch}
          filters={filters}
          onFilters={setFilters}
          textSearch={textSearch}
          onTextSearch={setTextSearch}
        />
        <TextSearchStatus search={cvSearch} />
        <div className="tv-candidates__columns">
          <div ref={list} className="tv-candidates__table">
            <ReviewKeysBar keys={keys} />
            <CandidateTable
              listed={listed}
              shownId={shown?.id ?? null}
              revealId={initialCandidateId}
              onSelect={setSelectedId}
              snippets={matches}
            />
          </div>
          <CandidateDetail
            c={shown}
            snapshot={snapshot}
            navigate={navigate}
            snippet={shown ? (matches?.get(shown.id) ?? null) : null}
            notesRef={notes}
          />
        </div>
      </section>
      {uploading && (
        <CvUploadDialog
          snapshot={snapshot}
          onClose={() => setUploading(false)}
        />
      )}
      {hiring && (
        <HireDialog
          application={hiring}
          snapshot={snapshot}
          onClose={() => setHiring(null)}
        />
      )}
      {adding && (
        <NewCandidateDialog snapshot={snapshot} onClose={() => setAdding(false)} />
      )}
    </div>
  );
}
