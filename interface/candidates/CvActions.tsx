import { Eye } from "lucide-react";
import { downloadCv } from "../core/api";
import type { Candidate } from "../core/contract";
import { openServerFile, saveWithNotice } from "../core/files";
import { Button, DownloadButton } from "../core/kit";
import { useAction } from "../core/useAction";
import { StatusLabel } from "./StatusLabel";
import "./candidates.css";

export type CvActionsApplication = Pick<
  Candidate,
  "cvFileId" | "cvFileName" | "cvMissing"
>;

const FALLBACK_NAME = "CV.pdf";

/**
 * Opens the application's CV with the computer's own program (in the
 * browser: in a new browser window) or saves a copy; a CV registered by
 * hand has neither.
 */
export function CvActions({
  application,
}: {
  application: CvActionsApplication;
}) {
  const { cvFileId, cvFileName, cvMissing } = application;
  const { run, busy: opening } = useAction();
  if (!cvFileId) {
    return <p className="tv-cv-actions__none">Sin CV adjunto (alta manual).</p>;
  }
  const name = cvFileName || FALLBACK_NAME;
  const download = () => downloadCv(cvFileId);

  const open = () => run(() => openServerFile(download, name));

  return (
    <div className="tv-cv-actions">
      <Button
        icon={Eye}
        size="sm"
        loading={opening}
        onClick={open}
      >
        Ver CV
      </Button>
      <DownloadButton
        label="Descargar CV"
        onDownload={() => saveWithNotice(download, name)}
      />
      {cvMissing && (
        <StatusLabel tone="danger">Archivo no encontrado en el servidor</StatusLabel>
      )}
    </div>
  );
}
