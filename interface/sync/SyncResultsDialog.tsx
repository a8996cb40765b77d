import {
  CircleAlert,
  CircleCheck,
  Copy,
  FileX,
  FolderX,
  Trash2,
  type LucideIcon,
} from "lucide-react";
import { useId, useState, type ReactNode } from "react";
import { Button, FigureTiles, formatDateTime, Modal, Notice } from "../core/kit";
import type { SyncFileRef, SyncSummary } from "../core/syncSummary";
import "./sync.css";

const SKIP_REASON_TEXTS: Record<string, string> = {
  estructura: "no está dentro de una carpeta puesto/fuente/",
  formato: "formato no admitido (solo PDF, DOCX, TXT o RTF) o no se pudo leer",
  tamaño: "archivo vacío o mayor a 15 MB",
};

/** The words for a skip reason of the folder scan; an unknown reason shows as it came. */
export const skipReasonText = (reason: string) =>
  SKIP_REASON_TEXTS[reason] ?? reason;

const plural = (count: number) => (count === 1 ? "" : "s");

function Section({
  icon: Icon,
  title,
  count,
  openAtFirst = false,
  children,
}: {
  icon: LucideIcon;
  title: string;
  count: number;
  openAtFirst?: boolean;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(openAtFirst);
  const bodyId = useId();
  if (count === 0) return null;
  return (
    <section className="tv-sync-section">
      <button
        type="button"
        className="tv-sync-section__header"
        aria-expanded={open}
        aria-controls={bodyId}
        onClick={() => setOpen(!open)}
      >
        <Icon size={16} aria-hidden="true" />
        <span className="tv-sync-section__title">{title}</span>
        <span className="tv-sync-section__count">{count}</span>
        <span className="tv-sync-section__switch">
          {open ? "Ocultar" : "Ver"}
        </span>
      </button>
      {open && (
        <ul id={bodyId} className="tv-sync-section__body" aria-label={title}>
          {children}
        </ul>
      )}
    </section>
  );
}

function FileLines({ files }: { files: SyncFileRef[] }) {
  return files.map((file, index) => (
    <li key={index} title={file.path}>
      <span className="tv-sync-muted">
        {file.positionFolder}/{file.sourceFolder}/
      </span>
      {file.fileName}
    </li>
  ));
}

/** What one run over a CV folder did; it shows and changes nothing else. */
export function SyncResultsDialog({
  summary,
  onClose,
}: {
  summary: SyncSummary;
  onClose: () => void;
}) {
  const errorCount = summary.errors.length;
  const unreadable = errorCount > 0 && summary.scanned === 0;
  return (
    <Modal
      title={
        summary.origin === "importacion"
          ? "Resultado de la importación"
          : "Resultado de la sincronización"
      }
      subtitle={`${summary.root} · ${formatDateTime(summary.finishedAt)}`}
      width="42rem"
      onClose={onClose}
      footer={
        <Button variant="primary" onClick={onClose}>
          Cerrar
        </Button>
      }
    >
      <FigureTiles
        compact
        figures={[
          { label: "Nuevos", value: summary.uploaded, tone: "green" },
          { label: "Repetidos", value: summary.duplicates, tone: "amber" },
          { label: "Eliminados antes", value: summary.deletedBefore, tone: "accent" },
          { label: "Con error", value: errorCount, tone: errorCount > 0 ? "red" : "ink" },
        ]}
      />
      <p className="tv-sync-line">
        Se revisaron {summary.scanned} archivo{plural(summary.scanned)} en la
        carpeta.
      </p>
      {unreadable && (
        <Notice kind="error">
          No se pudo leer la carpeta: {summary.errors[0].message}. Revisa que
          exista (si era un USB o una unidad de red, que esté conectada) o elige
          otra en Configuración.
        </Notice>
      )}
      <Section
        icon={CircleCheck}
        title="CV nuevos registrados"
        count={summary.uploadedFiles.length}
      >
        <FileLines files={summary.uploadedFiles} />
      </Section>
      <Section
        icon={Copy}
        title="Repetidos (no se subieron)"
        count={summary.duplicateFiles.length}
      >
        <FileLines files={summary.duplicateFiles} />
      </Section>
      <Section
        icon={Trash2}
        title="Eliminados previamente (no se vuelven a importar)"
        count={summary.deletedBeforeFiles.length}
      >
        <li className="tv-sync-hint">
          Para permitirlos, usa «Permitir reimportar» en la pestaña Eliminados.
        </li>
        <FileLines files={summary.deletedBeforeFiles} />
      </Section>
      <Section
        icon={FolderX}
        title="Carpetas que no coinciden con ningún puesto o fuente"
        count={summary.unmatchedFolders.length}
        openAtFirst
      >
        <li className="tv-sync-hint">
          El nombre de la carpeta debe ser el del puesto (o su carpeta) y,
          dentro, el de la fuente.
        </li>
        {summary.unmatchedFolders.map(({ folder, kind, count }, index) => (
          <li key={index}>
            <strong>{folder}</strong>
            {" — "}
            {kind === "puesto"
              ? "puesto no encontrado"
              : "fuente no encontrada"}
            {` (${count} archivo${plural(count)})`}
          </li>
        ))}
      </Section>
      <Section
        icon={FileX}
        title="Archivos omitidos"
        count={summary.skipped.length}
      >
        {summary.skipped.map(({ path, reason }, index) => (
          <li key={index}>
            {path}
            {" — "}
            {skipReasonText(reason)}
          </li>
        ))}
      </Section>
      <Section
        icon={CircleAlert}
        title="Errores"
        count={errorCount}
        openAtFirst
      >
        {summary.errors.map(({ path, message }, index) => (
          <li key={index}>
            {path}
            {": "}
            <span className="tv-sync-danger">{message}</span>
          </li>
        ))}
      </Section>
    </Modal>
  );
}
