import {
  Briefcase,
  ChevronDown,
  ChevronRight,
  ClipboardList,
  Pencil,
  Plus,
  Users,
} from "lucide-react";
import { memo } from "react";
import type { Id, Position } from "../core/contract";
import { Badge, Button } from "../core/kit";
import type { TreeRow } from "./tree";

export function OrgTreeView({
  rows,
  search,
  searching,
  selectedId,
  onSearch,
  onExpandAll,
  onCollapseAll,
  onToggle,
  onSelect,
  onAddUnder,
  onEdit,
}: {
  rows: TreeRow[];
  search: string;
  searching: boolean;
  selectedId: Id | null;
  onSearch: (text: string) => void;
  onExpandAll: () => void;
  onCollapseAll: () => void;
  onToggle: (id: Id) => void;
  onSelect: (id: Id) => void;
  onAddUnder: (position: Position) => void;
  onEdit: (position: Position) => void;
}) {
  return (
    <div className="tv-org-tree">
      <div className="tv-org-tools">
        <input
          type="search"
          className="tv-org-search"
          aria-label="Buscar puesto, área o carpeta"
          placeholder="Buscar puesto, área o carpeta…"
          value={search}
          onChange={(event) => onSearch(event.target.value)}
        />
        <Button size="sm" onClick={onExpandAll}>
          Desplegar todo
        </Button>
        <Button size="sm" onClick={onCollapseAll}>
          Plegar todo
        </Button>
      </div>
      {searching && rows.length === 0 ? (
        <p className="tv-org-none">Ningún puesto coincide con «{search}».</p>
      ) : (
        <ul className="tv-org-rows" aria-label="Puestos">
          {rows.map(({ node, expanded }) => (
            <TreeRowView
              key={node.position.id}
              node={node}
              expanded={expanded}
              selected={node.position.id === selectedId}
              onToggle={onToggle}
              onSelect={onSelect}
              onAddUnder={onAddUnder}
              onEdit={onEdit}
            />
          ))}
        </ul>
      )}
    </div>
  );
}

const TreeRowView = memo(function TreeRowView({
  node,
  expanded,
  selected,
  onToggle,
  onSelect,
  onAddUnder,
  onEdit,
}: {
  node: TreeRow["node"];
  expanded: boolean;
  selected: boolean;
  onToggle: (id: Id) => void;
  onSelect: (id: Id) => void;
  onAddUnder: (position: Position) => void;
  onEdit: (position: Position) => void;
}) {
  const p = node.position;
  const direct = node.children.length;
  const open = p.openRequirementsCount ?? 0;
  const candidates = p.candidatesCount ?? 0;
  return (
    <li
      className={`tv-org-row${selected ? " tv-org-row--selected" : ""}`}
      style={{ paddingLeft: `${node.depth * 22 + 8}px` }}
    >
      <button
        type="button"
        className="tv-org-chevron"
        aria-label={expanded ? "Plegar" : "Desplegar"}
        aria-expanded={expanded}
        style={{ visibility: direct > 0 ? "visible" : "hidden" }}
        tabIndex={direct > 0 ? 0 : -1}
        onClick={() => onToggle(p.id)}
      >
        {expanded ? (
          <ChevronDown size={16} aria-hidden="true" />
        ) : (
          <ChevronRight size={16} aria-hidden="true" />
        )}
      </button>
      <button
        type="button"
        className="tv-org-row__main"
        aria-pressed={selected}
        onClick={() => onSelect(p.id)}
      >
        <span
          className={`tv-org-tile${node.depth === 0 ? " tv-org-tile--root" : ""}`}
        >
          <Briefcase size={16} aria-hidden="true" />
        </span>
        <span className="tv-org-row__text">
          <span className="tv-org-row__name">{p.name}</span>
          <span className="tv-org-row__area">
            {p.area}
            {direct > 0 &&
              ` · ${direct} ${direct === 1 ? "subordinado" : "subordinados"}`}
          </span>
        </span>
      </button>
      <span className="tv-org-row__badges">
        {open > 0 && (
          <Badge tone="accent" title="Requerimientos abiertos">
            <ClipboardList size={12} aria-hidden="true" />
            {open} {open === 1 ? "abierto" : "abiertos"}
          </Badge>
        )}
        <Badge
          tone={candidates > 0 ? "blue" : "neutral"}
          title="Candidatos (postulaciones)"
        >
          <Users size={12} aria-hidden="true" />
          {candidates}
        </Badge>
        <span className="tv-org-row__hover">
          <button
            type="button"
            className="tv-icon-button"
            aria-label={`Agregar subordinado a ${p.name}`}
            title="Agregar subordinado"
            onClick={() => onAddUnder(p)}
          >
            <Plus size={16} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="tv-icon-button"
            aria-label={`Editar ${p.name}`}
            title="Editar"
            onClick={() => onEdit(p)}
          >
            <Pencil size={16} aria-hidden="true" />
          </button>
        </span>
      </span>
    </li>
  );
});
