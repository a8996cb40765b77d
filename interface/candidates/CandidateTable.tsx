import { useVirtualizer } from "@tanstack/react-virtual";
import { Users } from "lucide-react";
import { memo, useEffect, useRef } from "react";
import type { Candidate, Id } from "../core/contract";
import { EmptyState, VirtualRows } from "../core/kit";
import { aiStatusTone, decisionTone, verdictTone } from "./status";
import { StatusLabel } from "./StatusLabel";

// Rows have one fixed height (their texts are cut to one line), so nothing is
// measured: reading a row's size would lay the whole table out again.
const ROW_REM = 4;

function rowHeight(): number {
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return ROW_REM * (Number.isFinite(rem) ? rem : 16);
}

const Row = memo(function Row({
  c,
  shown,
  index,
  onSelect,
}: {
  c: Candidate;
  shown: boolean;
  index: number;
  onSelect: (id: Id) => void;
}) {
  const score = c.metricReport?.overallScore;
  return (
    <tr
      data-index={index}
      className={`tv-cand-list__row${shown ? " tv-cand-list__row--shown" : ""}`}
      onClick={() => onSelect(c.id)}
    >
      <td>
        <button
          type="button"
          className="tv-cand-list__name"
          aria-current={shown || undefined}
          onClick={(event) => {
            event.stopPropagation();
            onSelect(c.id);
          }}
        >
          {c.fullName || "Sin nombre"}
        </button>
        <div className="tv-cand-list__small">
          {c.career || "—"}
          {c.yearsWorked !== null && ` · ${c.yearsWorked} años`}
        </div>
      </td>
      <td>
        <div className="tv-cand-list__line" title={c.targetRoleTitle}>
          {c.targetRoleTitle}
        </div>
        <div className="tv-cand-list__small">{c.sourceBoardName}</div>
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
      <td className="tv-cand-list__figure">
        {score === null || score === undefined ? "—" : score}
      </td>
      <td>
        <StatusLabel tone={decisionTone(c.decision)}>{c.decision}</StatusLabel>
      </td>
    </tr>
  );
});

/**
 * The listed applications. Only the rows in view are on the page, so a list
 * of tens of thousands draws as fast as a short one.
 */
export function CandidateTable({
  listed,
  shownId,
  revealId,
  onSelect,
}: {
  listed: readonly Candidate[];
  shownId: Id | null;
  // Scrolled into view when it changes: the application another screen asked for.
  revealId: Id | null;
  onSelect: (id: Id) => void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  // Once per draw, not once per row.
  const height = rowHeight();
  const rows = useVirtualizer({
    count: listed.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => height,
    overscan: 8,
  });
  // The large-text mode changes the rem, and with it every row.
  useEffect(() => rows.measure(), [rows, height]);
  // Only when asked for another application, not as the list changes.
  useEffect(() => {
    const index = revealId ? listed.findIndex((c) => c.id === revealId) : -1;
    if (index >= 0) rows.scrollToIndex(index, { align: "center" });
  }, [revealId]);

  if (listed.length === 0) {
    return (
      <div className="tv-cand-list tv-cand-list--empty">
        <EmptyState
          icon={Users}
          title="No hay postulaciones con estos filtros. Usa “Subir CV” para registrar candidatos."
        />
      </div>
    );
  }

  return (
    <div
      ref={scroller}
      className="tv-cand-list"
      tabIndex={0}
      role="region"
      aria-label="Postulaciones"
    >
      <table className="tv-cand-list__table">
        <thead>
          <tr>
            <th scope="col">Candidato</th>
            <th scope="col">Puesto / fuente</th>
            <th scope="col">IA</th>
            <th scope="col" className="tv-cand-list__figure">
              Índice
            </th>
            <th scope="col">Decisión</th>
          </tr>
        </thead>
        <tbody>
          <VirtualRows rows={rows}>
            {(index) => (
              <Row
                key={listed[index].id}
                c={listed[index]}
                index={index}
                shown={listed[index].id === shownId}
                onSelect={onSelect}
              />
            )}
          </VirtualRows>
        </tbody>
      </table>
    </div>
  );
}
