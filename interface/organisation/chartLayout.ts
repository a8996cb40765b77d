import { hierarchy, tree as tidyTree } from "d3-hierarchy";
import type { Id } from "../core/contract";
import type { OrgNode, OrgTree } from "./tree";

export const BOX_WIDTH = 170;
export const BOX_HEIGHT = 104;
const GAP_X = 20;
// 20 pixels down from the parent, 20 up to the child.
export const DROP = 20;
const GAP_Y = DROP * 2;
const MARGIN = 16;
const CORNER = 6;

export interface ChartBox {
  node: OrgNode;
  x: number;
  y: number;
  /** "+{n}" when collapsed, "−" when open, null without subordinates. */
  toggle: string | null;
  parentId: Id | null;
}

export interface ChartLayout {
  boxes: ChartBox[];
  /** SVG path data of every connector. */
  connectors: string[];
  width: number;
  height: number;
}

interface Shape {
  node: OrgNode | null;
  children: Shape[];
}

/**
 * Lays the forest out top-down: a tidy tree under a hidden common root, so
 * each parent sits centred over its row of children. Collapsed positions
 * keep their subordinates out of the drawing.
 */
export function layoutChart(
  tree: OrgTree,
  collapsed: ReadonlySet<Id>,
): ChartLayout {
  const shape = (node: OrgNode): Shape => ({
    node,
    children: collapsed.has(node.position.id) ? [] : node.children.map(shape),
  });
  const top = hierarchy<Shape>(
    { node: null, children: tree.roots.map(shape) },
    (s) => s.children,
  );
  tidyTree<Shape>()
    .nodeSize([BOX_WIDTH + GAP_X, BOX_HEIGHT + GAP_Y])
    .separation(() => 1)(top);

  const shown = top.descendants().filter((d) => d.data.node);
  if (shown.length === 0) return { boxes: [], connectors: [], width: 0, height: 0 };
  const left = Math.min(...shown.map((d) => d.x ?? 0)) - BOX_WIDTH / 2 - MARGIN;
  const rowHeight = BOX_HEIGHT + GAP_Y;
  const place = (d: (typeof shown)[number]) => ({
    x: (d.x ?? 0) - left - BOX_WIDTH / 2,
    y: (d.depth - 1) * rowHeight + MARGIN,
  });

  const boxes: ChartBox[] = shown.map((d) => {
    const node = d.data.node!;
    const open = !collapsed.has(node.position.id);
    return {
      node,
      ...place(d),
      toggle:
        node.children.length === 0 ? null : open ? "−" : `+${node.subordinates}`,
      parentId: d.parent?.data.node?.position.id ?? null,
    };
  });

  const connectors: string[] = [];
  for (const d of shown) {
    if (!d.children?.length) continue;
    const from = place(d);
    const px = from.x + BOX_WIDTH / 2;
    const bottom = from.y + BOX_HEIGHT;
    const mid = bottom + DROP;
    const xs = d.children.map((c) => place(c).x + BOX_WIDTH / 2);
    const first = Math.min(...xs);
    const last = Math.max(...xs);
    const childTop = bottom + GAP_Y;
    if (first === last) {
      connectors.push(`M${px},${bottom}V${childTop}`);
      continue;
    }
    connectors.push(`M${px},${bottom}V${mid}`);
    // The row across the children, its two outer ends curving down.
    connectors.push(
      `M${first},${mid + CORNER}Q${first},${mid} ${first + CORNER},${mid}` +
        `H${last - CORNER}Q${last},${mid} ${last},${mid + CORNER}V${childTop}` +
        `M${first},${mid + CORNER}V${childTop}`,
    );
    for (const x of xs.slice(1, -1)) connectors.push(`M${x},${mid}V${childTop}`);
  }

  const width = Math.max(...boxes.map((b) => b.x)) + BOX_WIDTH + MARGIN;
  const height = Math.max(...boxes.map((b) => b.y)) + BOX_HEIGHT + MARGIN;
  return { boxes, connectors, width, height };
}

/**
 * Where arrow keys lead from a box: up to its superior, down to its first
 * shown subordinate, sideways to the neighbour on the same row.
 */
export function chartNeighbours(layout: ChartLayout): Map<
  Id,
  { up?: Id; down?: Id; left?: Id; right?: Id }
> {
  const moves = new Map<Id, { up?: Id; down?: Id; left?: Id; right?: Id }>();
  const rows = new Map<number, ChartBox[]>();
  for (const box of layout.boxes) {
    moves.set(box.node.position.id, {});
    const row = rows.get(box.y) ?? [];
    row.push(box);
    rows.set(box.y, row);
  }
  for (const row of rows.values()) {
    row.sort((a, b) => a.x - b.x);
    row.forEach((box, i) => {
      const entry = moves.get(box.node.position.id)!;
      entry.left = row[i - 1]?.node.position.id;
      entry.right = row[i + 1]?.node.position.id;
    });
  }
  for (const box of layout.boxes) {
    if (!box.parentId) continue;
    moves.get(box.node.position.id)!.up = box.parentId;
    const parent = moves.get(box.parentId)!;
    if (!parent.down) parent.down = box.node.position.id;
  }
  return moves;
}
