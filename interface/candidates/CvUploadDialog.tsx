import {
  Ban,
  CircleCheck,
  CircleX,
  Copy,
  FileText,
  LoaderCircle,
  Upload,
  X,
  type LucideIcon,
} from "lucide-react";
import { useCallback, useRef, useState } from "react";
import { errorText, uploadCv } from "../core/api";
import type { Id, Snapshot } from "../core/contract";
import { chooseLocalFiles, mimeTypeOf, type ChosenFile } from "../core/files";
import { Button, Field, Modal, Notice } from "../core/kit";
import { useDialogs } from "../core/shell";
import { useChange, useSnapshot } from "../core/snapshot";
import {
  addChosen,
  CV_EXTENSIONS,
  CV_MAX_BYTES,
  failedRow,
  isFinished,
  isProcessed,
  openRequirementsOf,
  positionOptions,
  requirementChoice,
  requirementLabel,
  rowLine,
  sourceOptions,
  summaryText,
  TOO_LARGE,
  uploadButtonLabel,
  uploadProblem,
  type UploadRow,
  type UploadRowStatus,
} from "./uploadRules";
import "./candidates.css";

export interface CvUploadDialogProps {
  snapshot: Snapshot;
  initialPositionId?: Id | null;
  initialSourceId?: Id | null;
  onClose: () => void;
}

const ROW_ICONS: Record<UploadRowStatus, LucideIcon> = {
  pendiente: FileText,
  subiendo: LoaderCircle,
  creado: CircleCheck,
  repetido: Copy,
  eliminado: Ban,
  error: CircleX,
};

function RowItem({
  row,
  removable,
  onRemove,
}: {
  row: UploadRow;
  removable: boolean;
  onRemove: () => void;
}) {
  const Icon = ROW_ICONS[row.status];
  return (
    <li className={`tv-upload-row tv-upload-row--${row.status}`}>
      <Icon
        className={row.status === "subiendo" ? "tv-spin" : undefined}
        size={18}
        aria-hidden="true"
      />
      <div className="tv-upload-row__text">
        <span className="tv-upload-row__name" title={row.path}>
          {row.name}
        </span>
        <span className="tv-upload-row__line">{rowLine(row)}</span>
      </div>
      {removable && (
        <button
          type="button"
          className="tv-icon-button"
          title="Quitar de la lista"
          aria-label={`Quitar ${row.name} de la lista`}
          onClick={onRemove}
        >
          <X size={16} aria-hidden="true" />
        </button>
      )}
    </li>
  );
}

/**
 * Brings CVs from this computer to the server, classified by position,
 * source and requirement, one file at a time; each upload is a change of
 * its own, so the screens behind follow as the files arrive.
 */
export function CvUploadDialog({
  snapshot,
  initialPositionId = null,
  initialSourceId = null,
  onClose,
}: CvUploadDialogProps) {
  const [positionId, setPositionId] = useState<Id | null>(initialPositionId);
  const [sourceId, setSourceId] = useState<Id | null>(initialSourceId);
  const [requirementId, setRequirementId] = useState<Id | null>(null);
  const [rows, setRows] = useState<UploadRow[]>([]);
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const change = useChange();
  const files = useRef(new Map<string, ChosenFile>());
  const rowsNow = useRef(rows);
  rowsNow.current = rows;
  // A run is many changes, one per file: the ref keeps a second click in
  // the same frame, or between two files, from starting a second run.
  const running = useRef(false);

  const open = openRequirementsOf(snapshot.jobNeeds, positionId);
  const requirement = requirementChoice(open, requirementId);
  if (requirement !== requirementId) setRequirementId(requirement);

  const changeRows = (next: (rows: UploadRow[]) => UploadRow[]) => {
    rowsNow.current = next(rowsNow.current);
    setRows(rowsNow.current);
  };
  const setRow = (key: string, patch: Partial<UploadRow>) =>
    changeRows((list) =>
      list.map((row) => (row.key === key ? { ...row, ...patch } : row)),
    );

  function requestClose() {
    if (!running.current) onClose();
  }

  async function choose() {
    setError(null);
    try {
      const chosen = await chooseLocalFiles({
        filterName: "CV",
        extensions: CV_EXTENSIONS,
        multiple: true,
      });
      for (const file of chosen)
        if (!files.current.has(file.key)) files.current.set(file.key, file);
      changeRows((list) => addChosen(list, chosen));
    } catch (reason) {
      setError(errorText(reason));
    }
  }

  async function readFile(row: UploadRow): Promise<File | null> {
    try {
      const bytes = await files.current.get(row.key)!.read();
      if (bytes.length > CV_MAX_BYTES) {
        setRow(row.key, { status: "error", message: TOO_LARGE });
        return null;
      }
      return new File([bytes as Uint8Array<ArrayBuffer>], row.name, {
        type: mimeTypeOf(row.name),
      });
    } catch (reason) {
      setRow(row.key, failedRow(reason));
      return null;
    }
  }

  async function uploadOne(
    row: UploadRow,
    place: { positionId: Id; sourceId: Id; requirementId: Id | null },
  ) {
    setRow(row.key, { status: "subiendo" });
    const file = await readFile(row);
    if (!file) return;
    const answer = await change.run(
      () =>
        uploadCv({
          file,
          positionId: place.positionId,
          sourceId: place.sourceId,
          requirementId: place.requirementId ?? undefined,
          origin: "app",
        }),
      { onError: (_text, reason) => setRow(row.key, failedRow(reason)) },
    );
    if (answer) {
      setRow(row.key, {
        status: "creado",
        message: answer.result?.message || "CV registrado",
      });
    }
  }

  async function upload() {
    if (running.current) return;
    setError(null);
    const problem = uploadProblem(positionId, sourceId, open, requirement);
    if (problem) {
      setError(problem);
      return;
    }
    // The classification read now holds for the whole run.
    const place = { positionId: positionId!, sourceId: sourceId!, requirementId: requirement };
    running.current = true;
    setUploading(true);
    try {
      const pending = rowsNow.current.filter((row) => row.status === "pendiente");
      for (const row of pending) await uploadOne(row, place);
    } finally {
      running.current = false;
      setUploading(false);
    }
  }

  const sources = sourceOptions(snapshot.jobBoards, initialSourceId);
  const pendingCount = rows.filter((row) => row.status === "pendiente").length;
  const finished = isFinished(rows, uploading);
  const processed = rows.filter(isProcessed).length;

  const footer = (
    <>
      {rows.length > 0 && (
        <span className="tv-upload__progress" role="status">
          {processed} de {rows.length} procesados
        </span>
      )}
      <Button disabled={uploading} onClick={requestClose}>
        {finished ? "Listo" : "Cancelar"}
      </Button>
      <Button
        variant="primary"
        icon={Upload}
        loading={uploading}
        disabled={pendingCount === 0}
        onClick={upload}
      >
        {uploadButtonLabel(pendingCount)}
      </Button>
    </>
  );

  return (
    <Modal
      title="Subir CVs"
      subtitle="Clasifica los archivos por puesto y fuente. Se guardan en rrhh/<puesto>/<fuente>/ del servidor."
      width="42rem"
      footer={footer}
      onClose={requestClose}
    >
      <div className="tv-upload">
        <div className="tv-upload__choices">
          <Field label="Puesto *">
            <select
              value={positionId ?? ""}
              disabled={uploading}
              onChange={(event) => setPositionId(event.target.value || null)}
            >
              <option value="">Elige un puesto…</option>
              {positionOptions(snapshot.positions).map((option) => (
                <option key={option.id} value={option.id}>
                  {option.label}
                </option>
              ))}
            </select>
          </Field>
          <Field label="Fuente *">
            <select
              value={sourceId ?? ""}
              disabled={uploading}
              onChange={(event) => setSourceId(event.target.value || null)}
            >
              <option value="">Elige una fuente…</option>
              {sources.map((board) => (
                <option key={board.id} value={board.id}>
                  {board.name}
                </option>
              ))}
            </select>
          </Field>
        </div>
        {positionId && open.length > 1 && (
          <Field
            label="Requerimiento *"
            hint="El puesto tiene varios requerimientos abiertos."
          >
            <select
              value={requirement ?? ""}
              disabled={uploading}
              onChange={(event) => setRequirementId(event.target.value || null)}
            >
              <option value="">Elige un requerimiento…</option>
              {open.map((need) => (
                <option key={need.id} value={need.id}>
                  {requirementLabel(need)}
                </option>
              ))}
            </select>
          </Field>
        )}
        {positionId && open.length === 0 && (
          <Notice kind="info">
            Este puesto no tiene requerimientos abiertos: el CV quedará
            registrado sin requerimiento.
          </Notice>
        )}
        <div className="tv-upload__files">
          <div className="tv-upload__files-head">
            <span className="tv-field__label">
              Archivos (PDF, DOCX, TXT o RTF; máx. 15 MB)
            </span>
            <Button size="sm" disabled={uploading} onClick={choose}>
              Elegir archivos…
            </Button>
          </div>
          {rows.length === 0 ? (
            <button type="button" className="tv-upload__drop" onClick={choose}>
              <Upload size={22} aria-hidden="true" />
              <span className="tv-upload__drop-main">
                Haz clic para elegir uno o varios CV
              </span>
              <span className="tv-upload__drop-sub">
                Se detectan automáticamente los repetidos
              </span>
            </button>
          ) : (
            <ul className="tv-upload__list" aria-label="Archivos elegidos">
              {rows.map((row) => (
                <RowItem
                  key={row.key}
                  row={row}
                  removable={row.status === "pendiente" && !uploading}
                  onRemove={() =>
                    changeRows((list) =>
                      list.filter((other) => other.key !== row.key),
                    )
                  }
                />
              ))}
            </ul>
          )}
        </div>
        {finished && (
          <Notice
            kind={rows.some((row) => row.status === "error") ? "warning" : "success"}
          >
            {summaryText(rows)}
          </Notice>
        )}
        {error && <Notice kind="error">{error}</Notice>}
      </div>
    </Modal>
  );
}

export interface CvUploadOptions {
  initialPositionId?: Id | null;
  initialSourceId?: Id | null;
}

function LiveCvUploadDialog(props: Omit<CvUploadDialogProps, "snapshot">) {
  return <CvUploadDialog snapshot={useSnapshot()} {...props} />;
}

/** Opens the upload dialog over the screen, following the shell's snapshot. */
export function useCvUploadDialog(): (options?: CvUploadOptions) => void {
  const dialogs = useDialogs();
  return useCallback(
    (options: CvUploadOptions = {}) => {
      dialogs.open((close) => (
        <LiveCvUploadDialog
          initialPositionId={options.initialPositionId}
          initialSourceId={options.initialSourceId}
          onClose={close}
        />
      ));
    },
    [dialogs],
  );
}
