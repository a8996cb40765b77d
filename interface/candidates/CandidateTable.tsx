import { useVirtualizer } from "@tanstack/react-virtual";
import { Users } from "lucide-react";
import { memo, useRef } from "react";
import type { Candidate, Id } from "../core/contract";
import { EmptyState } from "../core/kit";
import { aiStatusTone, decisionTone, verdictTone } from "./status";
import { StatusLabel } from "./StatusLabel";

const ROW_HEIGHT = 64;

const Row = memo(function Row({
  c,
  shown,
  index,
  onSelect,
  measure,
}: {
  c: Candidate;
  shown: boolean;
  index: number;
  onSelect: (id: Id) => void;
  measure: (node: Element | null) => void;
}) {
  const score = c.metricReport?.overallScore;
  return (
    <tr
      ref={measure}
      data-index={index}
      className={`tv-list__row${shown ? " tv-list__row--shown" : ""}`}
      onClick={() => onSelect(c.id)}
    >
      <td>
        <button
          type="button"
          className="tv-list__name"
          aria-current={shown || undefined}
          onClick={(event) => {
            event.stopPropagation();
            onSelect(c.id);
          }}
        >
          {c.fullName || "Sin nombre"}
        </button>
        <div className="tv-list__small">
          {c.career || "—"}
          {c.yearsWorked !== null && ` · ${c.yearsWorked} años`}
        </div>
      </td>
      <td>
        <div>{c.targetRoleTitle}</div>
        <div className="tv-list__small">{c.sourceBoardName}</div>
      </td>
      <td>
        <div className="tv-list__labels">
          <StatusLabel tone={aiStatusTone(c.aiStatus)}>{c.aiStatus}</StatusLabel>
          {c.aiVerdict && (
            <StatusLabel tone={verdictTone(c.aiVerdict)}>
              {c.aiVerdict}
              {c.aiAptitudeScore !== null && ` · ${c.aiAptitudeScore}`}
            </StatusLabel>
          )}
        </div>
      </td>
      <td className="tv-list__figure">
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
  onSelect,
}: {
  listed: readonly Candidate[];
  shownId: Id | null;
  onSelect: (id: Id) => void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const rows = useVirtualizer({
    count: listed.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    getItemKey: (index) => listed[index].id,
    overscan: 8,
  });

  if (listed.length === 0) {
    return (
      <div className="tv-list tv-list--empty">
        <EmptyState
          icon={Users}
          title="No hay postulaciones con estos filtros. Usa “Subir CV” para registrar candidatos."
        />
      </div>
    );
  }

  const items = rows.getVirtualItems();
  const before = items.length > 0 ? items[0].start : 0;
  const after =
    items.length > 0 ? rows.getTotalSize() - items[items.length - 1].end : 0;
  return (
    <div
      ref={scroller}
      className="tv-list"
      tabIndex={0}
      role="region"
      aria-label="Postulaciones"
    >
      <table className="tv-list__table">
        <thead>
          <tr>
            <th scope="col">Candidato</th>
            <th scope="col">Puesto / fuente</th>
            <th scope="col">IA</th>
            <th scope="col" className="tv-list__figure">
              Índice
            </th>
            <th scope="col">Decisión</th>
          </tr>
        </thead>
        <tbody>
          {before > 0 && (
            <tr aria-hidden="true" style={{ height: before }} />
          )}
          {items.map((item) => {
            const c = listed[item.index];
            return (
              <Row
                key={item.key}
                c={c}
                index={item.index}
                shown={c.id === shownId}
                onSelect={onSelect}
                measure={rows.measureElement}
              />
            );
          })}
          {after > 0 && <tr aria-hidden="true" style={{ height: after }} />}
        </tbody>
      </table>
    </div>
  );
}
