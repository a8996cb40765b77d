import { ChevronDown, ChevronRight } from "lucide-react";
import { memo, useId } from "react";
import type { Id, Snapshot } from "../core/contract";
import { selectPositionsById } from "../core/snapshot";
import {
  chartPlace,
  listedPositions,
  pairCount,
  selectFileCounts,
  sourcesUnder,
  type Selection,
} from "./tree";

function Count({ n }: { n: number }) {
  return (
    <span className={`tv-cvtree__count${n === 0 ? " tv-cvtree__count--zero" : ""}`}>
      {n}
    </span>
  );
}

/** rrhh/ → positions → sources, with their file counts. */
// Drawn again only when its own props change, not at every step of a run.
export const FolderTree = memo(function FolderTree({
  snapshot,
  selection,
  onSelect,
  expanded,
  onToggle,
  onlyBusy,
  onOnlyBusy,
}: {
  snapshot: Snapshot;
  selection: Selection;
  onSelect: (selection: Selection) => void;
  expanded: ReadonlySet<Id>;
  onToggle: (positionId: Id) => void;
  onlyBusy: boolean;
  onOnlyBusy: (on: boolean) => void;
}) {
  const counts = selectFileCounts(snapshot);
  const positionsById = selectPositionsById(snapshot);
  const checkboxId = useId();
  const current = (positionId: Id | null, sourceId: Id | null) =>
    selection.positionId === positionId && selection.sourceId === sourceId
      ? ("true" as const)
      : undefined;

  return (
    <nav className="tv-cvtree" aria-label="Carpetas por puesto y fuente">
      <ul className="tv-cvtree__list">
        <li>
          <button
            type="button"
            className="tv-cvtree__row tv-cvtree__row--root"
            aria-current={current(null, null)}
            onClick={() => onSelect({ positionId: null, sourceId: null })}
          >
            <span className="tv-cvtree__name tv-cvtree__mono">rrhh/</span>
            <Count n={counts.all} />
          </button>
        </li>
        {listedPositions(snapshot, onlyBusy).map((position) => {
          const open = expanded.has(position.id);
          const Chevron = open ? ChevronDown : ChevronRight;
          return (
            <li key={position.id}>
              <div className="tv-cvtree__position">
                <button
                  type="button"
                  className="tv-cvtree__toggle"
                  aria-expanded={open}
                  aria-label={`${open ? "Contraer" : "Expandir"} ${position.name}`}
                  onClick={() => onToggle(position.id)}
                >
                  <Chevron size={14} aria-hidden="true" />
                </button>
                <button
                  type="button"
                  className="tv-cvtree__row"
                  title={chartPlace(position, positionsById)}
                  aria-current={current(position.id, null)}
                  onClick={() => {
                    onSelect({ positionId: position.id, sourceId: null });
                    if (!open) onToggle(position.id);
                  }}
                >
                  <span className="tv-cvtree__name">{position.name}</span>
                  <Count n={counts.byPosition.get(position.id) ?? 0} />
                </button>
              </div>
              {open && (
                <ul className="tv-cvtree__sources">
                  {sourcesUnder(snapshot, position.id).map((source) => (
                    <li key={source.id}>
                      <button
                        type="button"
                        className="tv-cvtree__row"
                        aria-current={current(position.id, source.id)}
                        onClick={() =>
                          onSelect({ positionId: position.id, sourceId: source.id })
                        }
                      >
                        <span className="tv-cvtree__name">{source.name}</span>
                        <Count n={pairCount(counts, position.id, source.id)} />
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </li>
          );
        })}
      </ul>
      <div className="tv-cvtree__filter">
        <input
          id={checkboxId}
          type="checkbox"
          checked={onlyBusy}
          onChange={(event) => onOnlyBusy(event.target.checked)}
        />
        <label htmlFor={checkboxId}>Solo puestos con CV o requerimientos abiertos</label>
      </div>
    </nav>
  );
});
