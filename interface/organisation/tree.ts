import type { Id, Position } from "../core/contract";
import { compareEs } from "../core/text";

/** One position placed in the organisation tree. */
export interface OrgNode {
  position: Position;
  depth: number;
  children: OrgNode[];
  /** All positions below it in the tree. */
  subordinates: number;
}

export interface OrgTree {
  roots: OrgNode[];
  /** Every placed position; a position in a loop of parents is not here. */
  nodes: ReadonlyMap<Id, OrgNode>;
}

function bySortOrderThenName(a: Position, b: Position): number {
  return (a.sortOrder ?? 0) - (b.sortOrder ?? 0) || compareEs(a.name, b.name);
}

/**
 * The positions as a forest. A parent that is missing or the position itself
 * makes a root; a position met twice is placed once, so a loop of parents
 * that never reaches a root is left out.
 */
export function buildOrgTree(positions: readonly Position[]): OrgTree {
  const ids = new Set(positions.map((p) => p.id));
  const childrenOf = new Map<Id | null, Position[]>();
  for (const p of positions) {
    const parent =
      p.parentId && p.parentId !== p.id && ids.has(p.parentId)
        ? p.parentId
        : null;
    const list = childrenOf.get(parent) ?? [];
    list.push(p);
    childrenOf.set(parent, list);
  }
  for (const list of childrenOf.values()) list.sort(bySortOrderThenName);

  const nodes = new Map<Id, OrgNode>();
  // Iterative, so a deep chain of superiors cannot overflow the stack.
  const roots: OrgNode[] = [];
  const stack: { node: OrgNode; siblings: OrgNode[] }[] = [];
  for (const root of [...(childrenOf.get(null) ?? [])].reverse()) {
    stack.push({ node: newNode(root, 0), siblings: roots });
  }
  const order: OrgNode[] = [];
  while (stack.length > 0) {
    const { node, siblings } = stack.pop()!;
    if (nodes.has(node.position.id)) continue;
    nodes.set(node.position.id, node);
    siblings.push(node);
    order.push(node);
    const kids = childrenOf.get(node.position.id) ?? [];
    for (let i = kids.length - 1; i >= 0; i--) {
      stack.push({
        node: newNode(kids[i], node.depth + 1),
        siblings: node.children,
      });
    }
  }
  for (let i = order.length - 1; i >= 0; i--) {
    const node = order[i];
    node.subordinates = node.children.reduce(
      (sum, child) => sum + 1 + child.subordinates,
      0,
    );
  }
  return { roots, nodes };
}

function newNode(position: Position, depth: number): OrgNode {
  return { position, depth, children: [], subordinates: 0 };
}

/** The chain of superiors upwards from `id`, itself first; a loop ends it. */
export function chainUp(
  byId: ReadonlyMap<Id, Position>,
  id: Id,
): Position[] {
  const chain: Position[] = [];
  const seen = new Set<Id>();
  let current = byId.get(id);
  while (current && !seen.has(current.id)) {
    seen.add(current.id);
    chain.push(current);
    current = current.parentId ? byId.get(current.parentId) : undefined;
  }
  return chain;
}

/** "Gerencia General › Operaciones › Operador de Scoop" */
export function positionPath(byId: ReadonlyMap<Id, Position>, id: Id): string {
  return chainUp(byId, id)
    .reverse()
    .map((p) => p.name)
    .join(" › ");
}

/**
 * The positions that match the search, with all their superiors; null when
 * the query is blank, which means no search.
 */
export function searchSet(
  positions: readonly Position[],
  byId: ReadonlyMap<Id, Position>,
  text: string,
): Set<Id> | null {
  const query = text.trim().toLowerCase();
  if (!query) return null;
  const found = new Set<Id>();
  for (const p of positions) {
    const haystack = [p.name, p.area, p.folderName]
      .map((field) => field ?? "")
      .join(" ")
      .toLowerCase();
    if (!haystack.includes(query)) continue;
    for (const up of chainUp(byId, p.id)) found.add(up.id);
  }
  return found;
}

/** A tree row as the indented view shows it. */
export interface TreeRow {
  node: OrgNode;
  expanded: boolean;
}

/**
 * Rows in tree order. Under a search only the search set shows, every row
 * expanded; otherwise a collapsed position hides what is below it.
 */
export function visibleRows(
  tree: OrgTree,
  collapsed: ReadonlySet<Id>,
  search: ReadonlySet<Id> | null,
): TreeRow[] {
  const rows: TreeRow[] = [];
  const stack = [...tree.roots].reverse();
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (search && !search.has(node.position.id)) continue;
    const expanded = search !== null || !collapsed.has(node.position.id);
    rows.push({ node, expanded });
    if (!expanded) continue;
    for (let i = node.children.length - 1; i >= 0; i--)
      stack.push(node.children[i]);
  }
  return rows;
}

/** "Plegar todo": every position that some position names as its superior. */
export function allParents(positions: readonly Position[]): Set<Id> {
  return new Set(
    positions.flatMap((p) => (p.parentId ? [p.parentId] : [])),
  );
}

/** The position and everything below it by `parentId`, at any depth. */
export function descendantsOf(
  positions: readonly Position[],
  id: Id,
): Set<Id> {
  const found = new Set<Id>([id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const p of positions) {
      if (p.parentId && found.has(p.parentId) && !found.has(p.id)) {
        found.add(p.id);
        grew = true;
      }
    }
  }
  return found;
}

export interface MoveTarget {
  id: Id;
  label: string;
}

/**
 * Where a position may move: every position that is not itself or below it,
 * labelled with its path and sorted by that label.
 */
export function moveTargets(
  positions: readonly Position[],
  byId: ReadonlyMap<Id, Position>,
  moving: Id,
): MoveTarget[] {
  const excluded = descendantsOf(positions, moving);
  return positions
    .filter((p) => !excluded.has(p.id))
    .map((p) => ({ id: p.id, label: positionPath(byId, p.id) }))
    .sort((a, b) => compareEs(a.label, b.label));
}

export interface OrgSummary {
  positions: number;
  areas: number;
  openRequirements: number;
  candidates: number;
}

export function orgSummary(positions: readonly Position[]): OrgSummary {
  return {
    positions: positions.length,
    areas: new Set(positions.map((p) => p.area).filter((a) => a)).size,
    openRequirements: positions.reduce(
      (sum, p) => sum + (p.openRequirementsCount ?? 0),
      0,
    ),
    candidates: positions.reduce((sum, p) => sum + (p.candidatesCount ?? 0), 0),
  };
}
