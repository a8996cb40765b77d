import { FileText, FolderOpen, Search, Trash2, Upload } from "lucide-react";
import { memo } from "react";
import type { Candidate } from "../core/contract";
import {
  Badge,
  Button,
  EmptyState,
  formatDateTime,
  VirtualTable,
  type TableColumn,
} from "../core/kit";
import {
  aiStatusTone,
  decisionTone,
  fileCountLabel,
  originLabel,
  uploadedAt,
  verdictTone,
} from "./tree";

export interface FileActions {
  onOpenCandidate: (file: Candidate) => void;
  onView: (file: Candidate) => void;
  onMove: (file: Candidate) => void;
  onDelete: (file: Candidate) => void;
  onUpload: () => void;
}

// What a row of two lines takes before it is measured.
const ROW_ESTIMATE_PX = 64;

// A run's progress, a notice or a dialog redraws the screen around the rows: a row is
// drawn again only when its application or the actions change.
const FileRow = memo(function FileRow({
  file,
  actions,
  index,
  measure,
}: {
  file: Candidate;
  actions: FileActions;
  index: number;
  measure?: (row: HTMLTableRowElement | null) => void;
}) {
  const name = file.cvFileName || "CV";
  return (
    <tr ref={measure} data-index={index}>
      <td>
        <div className="tv-cvfiles__file">
          <FileText
            size={16}
            aria-hidden="true"
            className={file.cvMissing ? "tv-cvfiles__symbol--missing" : "tv-cvfiles__symbol"}
          />
          <div>
            <div className="tv-cvfiles__name" title={file.cvPath || name}>
              {name}
            </div>
            <div className="tv-table__sub">
              {file.targetRoleTitle} · {file.sourceBoardName}
              {file.cvMissing && (
                <span className="tv-cvfiles__missing"> · falta en el servidor</span>
              )}
            </div>
          </div>
        </div>
      </td>
      <td>
        <button
          type="button"
          className="tv-cvfiles__link"
          onClick={() => actions.onOpenCandidate(file)}
        >
          {file.fullName || "Sin nombre"}
        </button>
      </td>
      <td>
        <div className="tv-cvfiles__badges">
          <Badge tone={aiStatusTone(file.aiStatus)} title={file.aiError ?? undefined}>
            {file.aiStatus}
          </Badge>
          {file.aiVerdict && (
            <Badge tone={verdictTone(file.aiVerdict)}>
              {file.aiVerdict}
              {file.aiAptitudeScore != null && ` · ${file.aiAptitudeScore}`}
            </Badge>
          )}
        </div>
      </td>
      <td>
        <Badge tone={decisionTone(file.decision)}>{file.decision}</Badge>
      </td>
      <td>
        <div>{file.cvUploadedBy || "—"}</div>
        <div className="tv-table__sub">
          {formatDateTime(uploadedAt(file))}
          {file.cvOrigin && ` · ${originLabel(file.cvOrigin)}`}
        </div>
      </td>
      <td>
        <div className="tv-cvfiles__actions">
          <Button size="sm" variant="ghost" title="Ver CV" onClick={() => actions.onView(file)}>
            Ver
          </Button>
          <Button
            size="sm"
            variant="ghost"
            title="Mover a otro puesto o fuente"
            onClick={() => actions.onMove(file)}
          >
            Mover
          </Button>
          <button
            type="button"
            className="tv-cvfiles__delete"
            title="Eliminar CV"
            aria-label={`Eliminar CV ${name}`}
            onClick={() => actions.onDelete(file)}
          >
            <Trash2 size={15} aria-hidden="true" />
          </button>
        </div>
      </td>
    </tr>
  );
});

const COLUMNS: readonly TableColumn[] = [
  { header: "Archivo" },
  { header: "Candidato" },
  { header: "IA" },
  { header: "Decisión" },
  { header: "Subido por" },
  { header: "Acciones" },
];

/**
 * Only the rows in sight are in the page: a folder of thousands of CVs would otherwise be
 * laid out again whenever anything above it changes height, as a run's progress does.
 */
function FileTable({ files, actions }: { files: readonly Candidate[]; actions: FileActions }) {
  return (
    <VirtualTable
      label="Lista de archivos"
      columns={COLUMNS}
      rows={files}
      rowKey={(file) => file.id}
      estimatePx={ROW_ESTIMATE_PX}
      alignTop
      renderRow={(file, index, measure) => (
        <FileRow file={file} actions={actions} index={index} measure={measure} />
      )}
    />
  );
}

/** The files of the selected folder, with the search over them. */
export const FileList = memo(function FileList({
  path,
  files,
  serverHasFiles,
  search,
  onSearch,
  actions,
}: {
  path: string;
  files: readonly Candidate[];
  serverHasFiles: boolean;
  search: string;
  onSearch: (text: string) => void;
  actions: FileActions;
}) {
  const upload = (
    <Button variant="primary" icon={Upload} onClick={actions.onUpload}>
      Subir CVs
    </Button>
  );
  return (
    <section className="tv-cvfiles" aria-label="Archivos">
      <header className="tv-cvfiles__header">
        <FolderOpen size={16} aria-hidden="true" />
        <span className="tv-cvfiles__path">{path}</span>
        <span className="tv-cvfiles__count">{fileCountLabel(files.length)}</span>
        <label className="tv-cvfiles__search">
          <Search size={14} aria-hidden="true" />
          <input
            type="search"
            aria-label="Buscar archivo o candidato"
            placeholder="Buscar archivo o candidato…"
            value={search}
            onChange={(event) => onSearch(event.target.value)}
          />
        </label>
      </header>
      {files.length === 0 ? (
        serverHasFiles ? (
          <EmptyState
            icon={FolderOpen}
            title="No hay archivos en esta carpeta"
            description="Elige otra carpeta a la izquierda o cambia la búsqueda."
            action={upload}
          />
        ) : (
          <EmptyState
            icon={FolderOpen}
            title="Todavía no hay CV en el servidor"
            description="Sube CV desde tu computadora, importa una carpeta organizada por puesto y fuente o configura la sincronización con tu carpeta local."
            action={upload}
          />
        )
      ) : (
        <FileTable files={files} actions={actions} />
      )}
    </section>
  );
});
