import { Users } from "lucide-react";
import { memo } from "react";
import type { Candidate, Id } from "../core/contract";
import { EmptyState, VirtualTable, type TableColumn } from "../core/kit";
import { aiStatusTone, decisionTone, verdictTone } from "./status";
import { CvSnippet } from "./CvSnippet";
import { StatusLabel } from "./StatusLabel";

// Rows have one fixed height (their texts are cut to one line), so nothing is
// measured: reading a row's size would lay the whole table out again.
const ROW_REM = 4;
// With a search of the CVs' text, each row shows where its CV matched.
const ROW_WITH_SNIPPET_REM = 5.5;

const Row = memo(function Row({
  c,
  shown,
  index,
  onSelect,
  snippet,
}: {
  c: Candidate;
  shown: boolean;
  index: number;
  onSelect: (id: Id) => void;
  snippet?: string;
}) {
  const score = c.metricReport?.overallScore;
  return (
    <tr
      data-index={index}
      className={`tv-cand-list__row tv-table__row--pick${shown ? " tv-table__row--selected" : ""}`}
      onClick={() => onSelect(c.id)}
    >
      <td>
        <button
          type="button"
          className="tv-table__open"
          data-review-id={c.id}
          aria-current={shown || undefined}
          onClick={(event) => {
            event.stopPropagation();
            onSelect(c.id);
          }}
        >
          {c.fullName || "Sin nombre"}
        </button>
        <div className="tv-table__sub">
          {c.career || "—"}
          {c.yearsWorked !== null && ` · ${c.yearsWorked} años`}
        </div>
        {snippet !== undefined && (
          <CvSnippet snippet={snippet} className="tv-cand-list__snippet" />
        )}
      </td>
      <td>
        <div title={c.targetRoleTitle}>
          {c.targetRoleTitle}
        </div>
        <div className="tv-table__sub">{c.sourceBoardName}</div>
      </td>
      <td>
        <div className="tv-cand-list__labels">
          <StatusLabel tone={aiStatusTone(c.aiStatus)}>{c.aiStatus}</StatusLabel>
          {c.aiVerdict && (
            <StatusLabel tone={verdictTone(c.aiVerdict)}>
              {c.aiVerdict}
              {c.aiAptitudeScore !== null && ` · ${c.aiAptitudeScore}`}
            </StatusLabel>
          )}
        </div>
      </td>
      <td className="tv-table__num tv-cand-list__figure">
        {score === null || score === undefined ? "—" : score}
      </td>
      <td>
        <StatusLabel tone={decisionTone(c.decision)}>{c.decision}</StatusLabel>
      </td>
    </tr>
  );
});

const COLUMNS: readonly TableColumn[] = [
  { header: "Candidato", width: "28%" },
  { header: "Puesto / fuente", width: "22%" },
  // The AI column takes what the others leave; the decision's label may take
  // two lines, so its column stays narrow.
  { header: "IA" },
  { header: "Índice", width: "4.5rem", numeric: true },
  { header: "Decisión", width: "8.5rem" },
];

/**
 * The listed applications. Only the rows in view are on the page, so a list
 * of tens of thousands draws as fast as a short one.
 */
export function CandidateTable({
  listed,
  shownId,
  revealId,
  onSelect,
  snippets,
}: {
  listed: readonly Candidate[];
  shownId: Id | null;
  // Scrolled into view when it changes: the application another screen asked for.
  revealId: Id | null;
  onSelect: (id: Id) => void;
  /** Where each listed CV matched a search of the CVs' text. */
  snippets?: ReadonlyMap<Id, string> | null;
}) {
  return (
    <VirtualTable
      className="tv-cand-list"
      label="Postulaciones"
      columns={COLUMNS}
      rows={listed}
      rowKey={(c) => c.id}
      rowRem={snippets ? ROW_WITH_SNIPPET_REM : ROW_REM}
      revealKey={revealId}
      empty={
        <div className="tv-cand-list tv-cand-list--empty">
          <EmptyState
            icon={Users}
            title="No hay postulaciones con estos filtros. Usa “Subir CV” para registrar candidatos."
          />
        </div>
      }
      renderRow={(c, index) => (
        <Row
          c={c}
          index={index}
          shown={c.id === shownId}
          onSelect={onSelect}
          snippet={snippets?.get(c.id)}
        />
      )}
    />
  );
}
