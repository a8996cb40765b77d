import {
  ChevronDown,
  ChevronLeft,
  ChevronRight,
  FilterX,
  History,
  RefreshCw,
  Search,
} from "lucide-react";
import { useId, useState } from "react";
import { useSideFetch } from "../core/useSideFetch";
import {
  downloadAuditExport,
  errorText,
  listUsers,
  loadAuditPage,
} from "../core/api";
import type { AuditEntry, User } from "../core/contract";
import { downloadAndSave } from "../core/files";
import {
  Badge,
  Button,
  DownloadButton,
  EmptyState,
  formatDateTime,
  Notice,
  PageHeading,
  showToast,
  Spinner,
  Table,
  type TableColumn,
} from "../core/kit";
import {
  actionTone,
  AUDIT_ACTION_GROUPS,
  AUDIT_PAGE_SIZE,
  auditExportName,
  auditPaging,
  hasAuditFilter,
  NO_AUDIT_FILTERS,
  serverAuditFilters,
  type AuditFilterSet,
} from "./rules";

function useUsers(): User[] {
  const { data } = useSideFetch(listUsers, []);
  return Array.isArray(data) ? data : [];
}

interface Page {
  items: AuditEntry[];
  total: number;
}

function useAuditPage(applied: AuditFilterSet, offset: number) {
  const { data, loading, error, reload } = useSideFetch(
    () =>
      loadAuditPage(serverAuditFilters(applied), {
        limit: AUDIT_PAGE_SIZE,
        offset,
      }),
    [applied, offset],
  );
  const page: Page = { items: data?.items ?? [], total: data?.total ?? 0 };
  return { ...page, loading, error, reload };
}

function FilterCard({
  users,
  edited,
  onEdit,
  onApply,
  onClear,
}: {
  users: readonly User[];
  edited: AuditFilterSet;
  onEdit: (change: Partial<AuditFilterSet>) => void;
  onApply: () => void;
  onClear: () => void;
}) {
  const id = useId();
  const onEnter = (event: React.KeyboardEvent) => {
    if (event.key === "Enter") onApply();
  };
  return (
    <section className="tv-admin-card tv-audit-filters" aria-label="Filtros">
      <div className="tv-field">
        <label className="tv-field__label" htmlFor={`${id}-user`}>
          Usuario
        </label>
        <select
          id={`${id}-user`}
          className="tv-input"
          value={edited.userId}
          onChange={(event) => onEdit({ userId: event.target.value })}
          onKeyDown={onEnter}
        >
          <option value="">Todos los usuarios</option>
          {users.map((user) => (
            <option key={user.id} value={user.id}>
              {user.fullName}
              {user.isActive === true ? "" : " (inactivo)"}
            </option>
          ))}
        </select>
      </div>
      <div className="tv-field">
        <label className="tv-field__label" htmlFor={`${id}-action`}>
          Acción
        </label>
        <select
          id={`${id}-action`}
          className="tv-input"
          value={edited.action}
          onChange={(event) => onEdit({ action: event.target.value })}
          onKeyDown={onEnter}
        >
          {AUDIT_ACTION_GROUPS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </div>
      <div className="tv-field">
        <label className="tv-field__label" htmlFor={`${id}-from`}>
          Desde
        </label>
        <input
          id={`${id}-from`}
          type="date"
          className="tv-input"
          value={edited.dateFrom}
          onChange={(event) => onEdit({ dateFrom: event.target.value })}
          onKeyDown={onEnter}
        />
      </div>
      <div className="tv-field">
        <label className="tv-field__label" htmlFor={`${id}-to`}>
          Hasta
        </label>
        <input
          id={`${id}-to`}
          type="date"
          className="tv-input"
          value={edited.dateTo}
          onChange={(event) => onEdit({ dateTo: event.target.value })}
          onKeyDown={onEnter}
        />
      </div>
      <div className="tv-field tv-audit-filters__text">
        <label className="tv-field__label" htmlFor={`${id}-q`}>
          Texto
        </label>
        <div className="tv-admin-search">
          <Search size={14} aria-hidden="true" />
          <input
            id={`${id}-q`}
            type="search"
            className="tv-input"
            placeholder="Buscar en el resumen…"
            value={edited.q}
            onChange={(event) => onEdit({ q: event.target.value })}
            onKeyDown={onEnter}
          />
        </div>
      </div>
      <div className="tv-admin-actions tv-audit-filters__buttons">
        <Button variant="primary" icon={Search} onClick={onApply}>
          Filtrar
        </Button>
        <button
          type="button"
          className="tv-icon-button"
          aria-label="Quitar filtros"
          title="Quitar filtros"
          onClick={onClear}
        >
          <FilterX size={16} aria-hidden="true" />
        </button>
      </div>
    </section>
  );
}

function EntryDetails({ entry }: { entry: AuditEntry }) {
  const shown = (value: string | null | undefined) =>
    value === null || value === undefined || value === "" ? "—" : value;
  return (
    <div className="tv-stack">
      <p>
        Entidad: {shown(entry.entityType)} · Id:{" "}
        <span className="tv-admin-mono">{shown(entry.entityId)}</span> · IP:{" "}
        <span className="tv-admin-mono">{shown(entry.ip)}</span>
      </p>
      {entry.details === null || entry.details === undefined ? (
        <p>Sin detalles adicionales.</p>
      ) : (
        <pre className="tv-audit-json" tabIndex={0}>
          {JSON.stringify(entry.details, null, 2)}
        </pre>
      )}
    </div>
  );
}

const AUDIT_COLUMNS: readonly TableColumn[] = [
  { header: "Detalle", hiddenHeader: true },
  { header: "Fecha y hora" },
  { header: "Usuario" },
  { header: "Acción" },
  { header: "Resumen" },
];

function EntryRows({
  entry,
  expanded,
  onToggle,
}: {
  entry: AuditEntry;
  expanded: boolean;
  onToggle: () => void;
}) {
  const Chevron = expanded ? ChevronDown : ChevronRight;
  const who = entry.userName || entry.actorName || "Sistema";
  return (
    <>
      <tr className="tv-table__row--pick" onClick={onToggle}>
        <td>
          <button
            type="button"
            className="tv-icon-button"
            aria-expanded={expanded}
            aria-label={expanded ? "Ocultar detalle" : "Ver detalle"}
            onClick={(event) => {
              event.stopPropagation();
              onToggle();
            }}
          >
            <Chevron size={16} aria-hidden="true" />
          </button>
        </td>
        <td className="tv-admin-mono">{formatDateTime(entry.at)}</td>
        <td>{who}</td>
        <td>
          <Badge tone={actionTone(entry.action)}>{entry.action}</Badge>
        </td>
        <td>{entry.summary}</td>
      </tr>
      {expanded && (
        <tr>
          <td />
          <td colSpan={4}>
            <EntryDetails entry={entry} />
          </td>
        </tr>
      )}
    </>
  );
}

/** The section "Bitácora": who did what and when, 100 entries a page. */
export function AuditScreen() {
  const users = useUsers();
  const [edited, setEdited] = useState(NO_AUDIT_FILTERS);
  // A fresh object on every "Filtrar", so unchanged filters still reload.
  const [applied, setApplied] = useState<AuditFilterSet>(NO_AUDIT_FILTERS);
  const [offset, setOffset] = useState(0);
  const page = useAuditPage(applied, offset);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const filtered = hasAuditFilter(applied);
  const paging = auditPaging(offset, page.total);

  function toggle(id: string) {
    setExpanded((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  }

  async function exportCsv() {
    try {
      const saved = await downloadAndSave(
        () => downloadAuditExport(serverAuditFilters(applied)),
        auditExportName(new Date()),
      );
      if (saved !== null) showToast(`Bitácora exportada: ${saved}`, "ok");
    } catch (failure) {
      showToast(errorText(failure), "error");
    }
  }

  let body;
  if (page.error !== null) {
    body = (
      <Notice
        kind="error"
        action={
          <Button size="sm" onClick={page.reload}>
            Reintentar
          </Button>
        }
      >
        No se pudo cargar la bitácora: {page.error}
      </Notice>
    );
  } else if (!page.loading && page.items.length === 0) {
    body = filtered ? (
      <EmptyState
        icon={History}
        title="Ningún registro coincide con los filtros"
        description="Cambia o quita los filtros para ver más registros."
      />
    ) : (
      <EmptyState icon={History} title="La bitácora está vacía" />
    );
  } else {
    body = (
      <Table
        minWidth="820px"
        columns={AUDIT_COLUMNS}
        rows={page.items}
        rowKey={(entry) => entry.id}
        renderRow={(entry) => (
          <EntryRows
            entry={entry}
            expanded={expanded.has(entry.id)}
            onToggle={() => toggle(entry.id)}
          />
        )}
      />
    );
  }

  return (
    <div className="tv-admin">
      <PageHeading
        icon={History}
        title="Bitácora"
        subtitle="Registro de todo lo que hace cada usuario: quién, qué y cuándo."
        actions={
          <>
            <Button icon={RefreshCw} disabled={page.loading} onClick={page.reload}>
              Actualizar
            </Button>
            <DownloadButton
              variant="primary"
              label="Exportar CSV"
              onDownload={exportCsv}
            />
          </>
        }
      />
      <FilterCard
        users={users}
        edited={edited}
        onEdit={(change) => setEdited((current) => ({ ...current, ...change }))}
        onApply={() => {
          setApplied({ ...edited });
          setOffset(0);
        }}
        onClear={() => {
          setEdited(NO_AUDIT_FILTERS);
          setApplied({ ...NO_AUDIT_FILTERS });
          setOffset(0);
        }}
      />
      <section className="tv-admin-card" aria-label="Registros">
        <div className="tv-audit-paging">
          <span role="status">
            {page.loading ? (
              <>
                <Spinner size={14} /> Cargando…
              </>
            ) : (
              `Mostrando ${paging.from}–${paging.to} de ${page.total} registros${filtered ? " (filtrados)" : ""}`
            )}
          </span>
          <div className="tv-admin-actions">
            <Button
              size="sm"
              icon={ChevronLeft}
              disabled={!paging.hasPrevious || page.loading}
              onClick={() => setOffset(Math.max(0, offset - AUDIT_PAGE_SIZE))}
            >
              Anterior
            </Button>
            <Button
              size="sm"
              icon={ChevronRight}
              disabled={!paging.hasNext || page.loading}
              onClick={() => setOffset(offset + AUDIT_PAGE_SIZE)}
            >
              Siguiente
            </Button>
          </div>
        </div>
        {body}
      </section>
    </div>
  );
}
