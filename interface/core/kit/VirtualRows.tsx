import type { Virtualizer } from "@tanstack/react-virtual";
import type { ReactNode } from "react";

/**
 * A virtualised table body's rows in sight, between two empty rows that stand for the
 * height of the rows left out, so the scroll bar stays that of the whole list.
 */
export function VirtualRows({
  rows,
  children,
}: {
  rows: Virtualizer<HTMLDivElement, Element>;
  children: (index: number) => ReactNode;
}) {
  const items = rows.getVirtualItems();
  const before = items.length > 0 ? items[0].start : 0;
  const after = items.length > 0 ? rows.getTotalSize() - items[items.length - 1].end : 0;
  return (
    <>
      {before > 0 && <tr aria-hidden="true" style={{ height: before }} />}
      {items.map((item) => children(item.index))}
      {after > 0 && <tr aria-hidden="true" style={{ height: after }} />}
    </>
  );
}
