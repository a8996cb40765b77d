import { useVirtualizer } from "@tanstack/react-virtual";
import { Fragment, useEffect, useRef, type Key, type ReactNode, type RefObject } from "react";
import { VirtualRows } from "./VirtualRows";
import "./Table.css";

export interface TableColumn {
  header: ReactNode;
  /** Heard by assistive technology but not shown (a column of toggles). */
  hiddenHeader?: boolean;
  /** A share ("28%") or a size ("8.5rem"); columns without one share what is left. */
  width?: string;
  /** Figures: to the right, in digits of one width. */
  numeric?: boolean;
}

// How the table looks and is named, whatever its rows.
interface TableLook {
  /**
   * Names the box the table scrolls in, which then takes the keyboard's focus
   * so its rows can be scrolled without a pointer.
   */
  label?: string;
  caption?: ReactNode;
  /** Below this width the table scrolls sideways inside its box, never the page. */
  minWidth?: string;
  compact?: boolean;
  /** Cells start at their top, for rows whose cells take different numbers of lines. */
  alignTop?: boolean;
  /** The box's own class, for a screen's frame around it. */
  className?: string;
}

interface TableParts<T> extends TableLook {
  columns: readonly TableColumn[];
  rows: readonly T[];
  rowKey: (row: T, index: number) => Key;
  /** Shown instead of the table when there is no row. */
  empty?: ReactNode;
}

function Head({ columns }: { columns: readonly TableColumn[] }) {
  return (
    <>
      <colgroup>
        {columns.map((column, index) => (
          <col key={index} style={column.width ? { width: column.width } : undefined} />
        ))}
      </colgroup>
      <thead>
        <tr>
          {columns.map((column, index) => (
            <th
              key={index}
              scope="col"
              className={column.numeric ? "tv-table__num" : undefined}
            >
              {column.hiddenHeader ? (
                <span className="tv-visually-hidden">{column.header}</span>
              ) : (
                column.header
              )}
            </th>
          ))}
        </tr>
      </thead>
    </>
  );
}

function tableClass(parts: TableLook, fixedRows: boolean): string {
  return [
    "tv-table",
    parts.compact && "tv-table--compact",
    parts.alignTop && "tv-table--top",
    // With no width of its own to keep, a table fits its box by breaking long words.
    !parts.minWidth && "tv-table--fit",
    fixedRows && "tv-table--fixed",
  ]
    .filter(Boolean)
    .join(" ");
}

function Box({
  parts,
  scroller,
  virtual,
  children,
}: {
  parts: TableLook;
  scroller?: RefObject<HTMLDivElement | null>;
  virtual: boolean;
  children: ReactNode;
}) {
  const named = parts.label !== undefined;
  return (
    <div
      ref={scroller}
      className={[
        "tv-table-box",
        virtual && "tv-table-box--virtual",
        parts.className,
      ]
        .filter(Boolean)
        .join(" ")}
      role={named ? "region" : undefined}
      aria-label={parts.label}
      tabIndex={named ? 0 : undefined}
    >
      {children}
    </div>
  );
}

/**
 * A table of records: one head, one look, in a box that scrolls sideways
 * when the window is narrower than the table. Each row is the screen's own
 * `<tr>` (or several, for a row with its details open).
 */
export function Table<T>({
  renderRow,
  ...parts
}: TableParts<T> & { renderRow: (row: T, index: number) => ReactNode }) {
  if (parts.rows.length === 0 && parts.empty !== undefined) return <>{parts.empty}</>;
  return (
    <Box parts={parts} virtual={false}>
      <table className={tableClass(parts, false)} style={{ minWidth: parts.minWidth }}>
        {parts.caption && <caption>{parts.caption}</caption>}
        <Head columns={parts.columns} />
        <tbody>
          {parts.rows.map((row, index) => (
            <Fragment key={parts.rowKey(row, index)}>{renderRow(row, index)}</Fragment>
          ))}
        </tbody>
      </table>
    </Box>
  );
}

// A fixed row height in rem, read once per draw: the large-text mode changes the rem.
function remPx(): number {
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(rem) ? rem : 16;
}

/**
 * The table's form for long lists: only the rows in sight are in the page, so
 * tens of thousands draw as fast as a few, and a change above the list does
 * not lay them all out again. Rows are either of one height (`rowRem`, texts
 * cut to one line, nothing measured) or measured once drawn (`estimatePx`,
 * the row passes `measure` as its ref and its `index` as `data-index`).
 */
export function VirtualTable<T>({
  renderRow,
  rowRem,
  estimatePx = 64,
  revealKey = null,
  ...parts
}: TableParts<T> & {
  renderRow: (row: T, index: number, measure?: (row: HTMLTableRowElement | null) => void) => ReactNode;
  rowRem?: number;
  estimatePx?: number;
  /** Scrolled to the middle of the box when it changes (not when the rows do). */
  revealKey?: Key | null;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const fixedPx = rowRem === undefined ? null : rowRem * remPx();
  const { rows: items, rowKey } = parts;
  const rows = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => fixedPx ?? estimatePx,
    getItemKey: (index) => rowKey(items[index], index),
    overscan: 8,
  });
  useEffect(() => {
    if (fixedPx !== null) rows.measure();
  }, [rows, fixedPx]);
  useEffect(() => {
    const index = revealKey === null ? -1 : items.findIndex((row, index) => rowKey(row, index) === revealKey);
    if (index >= 0) rows.scrollToIndex(index, { align: "center" });
    // Only when another row is asked for, not as the list changes under it.
  }, [revealKey]);

  if (items.length === 0 && parts.empty !== undefined) return <>{parts.empty}</>;
  const measure = fixedPx === null ? rows.measureElement : undefined;
  return (
    <Box parts={parts} scroller={scroller} virtual>
      <table
        className={tableClass(parts, fixedPx !== null)}
        style={{
          minWidth: parts.minWidth,
          ...(rowRem === undefined ? {} : { ["--tv-table-row" as string]: `${rowRem}rem` }),
        }}
      >
        {parts.caption && <caption>{parts.caption}</caption>}
        <Head columns={parts.columns} />
        <tbody>
          <VirtualRows rows={rows}>
            {(index) => (
              <Fragment key={rowKey(items[index], index)}>{renderRow(items[index], index, measure)}</Fragment>
            )}
          </VirtualRows>
        </tbody>
      </table>
    </Box>
  );
}
