import {
  Folder,
  FolderInput,
  FolderPlus,
  RefreshCw,
  Upload,
} from "lucide-react";
import { useCallback, useId, useMemo, useState, type KeyboardEvent } from "react";
import { deleteCv, downloadCv, errorText, unblockCv } from "../core/api";
import type { BlockedCvFile, Candidate, Id } from "../core/contract";
import { isDesktopWindow, openServerFile } from "../core/files";
import {
  Badge,
  Button,
  ConfirmDialog,
  formatDateTime,
  Notice,
  NoticeStack,
  PageHeading,
  showToast,
} from "../core/kit";
import type { ScreenProps } from "../core/shell";
import type { SyncSummary } from "../core/syncSummary";
import {
  selectJobBoardsById,
  selectPositionsById,
  useChange,
} from "../core/snapshot";
import { useCvUploadDialog } from "../candidates";
import { summaryLine, SyncResultsDialog } from "../sync";
import { DeletedList } from "./DeletedList";
import { FileList, type FileActions } from "./FileList";
import { FolderTree } from "./FolderTree";
import { MoveDialog } from "./MoveDialog";
import {
  NO_SELECTION,
  pathLabel,
  progressPercent,
  selectCvFiles,
  shownFiles,
  type Selection,
} from "./tree";
import { useFolderRuns, type Progress } from "./useFolderRuns";
import "./cvfolder.css";

type Tab = "archivos" | "eliminados";
const TABS: { id: Tab; label: string }[] = [
  { id: "archivos", label: "Archivos" },
  { id: "eliminados", label: "Eliminados" },
];

function ProgressCard({ progress }: { progress: Progress }) {
  const { label, done, total } = progress;
  const filled = progressPercent(done, total);
  return (
    <section className="tv-card tv-cvprogress" aria-label="Progreso" aria-live="polite">
      <div className="tv-cvprogress__line">
        <span>{label}…</span>
        <span>{total > 0 ? `${done} / ${total} archivos` : "Revisando archivos…"}</span>
      </div>
      <div
        className="tv-cvprogress__track"
        role="progressbar"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={filled}
      >
        <div className="tv-cvprogress__bar" style={{ width: `${filled}%` }} />
      </div>
    </section>
  );
}

function lastRunText(summary: SyncSummary): string {
  const run = summary.origin === "importacion" ? "importación" : "sincronización";
  return `Última ${run} (${formatDateTime(summary.finishedAt)}): ${summaryLine(summary)}.`;
}

/**
 * The local folder and the last run over it. The run's line has its place here whether or
 * not there was one, so a run that ends never moves the files below.
 */
function LocalFolderBar({
  cvFolder,
  syncOnOpen,
  lastSummary,
  onSettings,
  onDetail,
}: {
  cvFolder: string | null;
  syncOnOpen: boolean;
  lastSummary: SyncSummary | null;
  onSettings: () => void;
  onDetail: (summary: SyncSummary) => void;
}) {
  return (
    <div className="tv-cvlocal">
      <div className="tv-cvlocal__line">
        <span>Carpeta local:</span>
        {cvFolder ? (
          <>
            <code className="tv-cvlocal__folder">{cvFolder}</code>
            {syncOnOpen ? (
              <Badge tone="green">Se sincroniza al abrir</Badge>
            ) : (
              <Badge>Sincronización manual</Badge>
            )}
          </>
        ) : (
          <span className="tv-cvlocal__none">no configurada</span>
        )}
        <button type="button" className="tv-cvfiles__link tv-cvlocal__change" onClick={onSettings}>
          Cambiar en Configuración
        </button>
      </div>
      <div className="tv-cvlocal__line tv-cvlocal__last" role="status">
        {lastSummary ? (
          <>
            {lastSummary.errors.length > 0 && <Badge tone="amber">Con errores</Badge>}
            <span className="tv-cvlocal__run" title={lastRunText(lastSummary)}>
              {lastRunText(lastSummary)}
            </span>
            <button
              type="button"
              className="tv-cvfiles__link tv-cvlocal__change"
              onClick={() => onDetail(lastSummary)}
            >
              Ver detalle
            </button>
          </>
        ) : (
          <span className="tv-cvlocal__none">
            Todavía no se importó ni sincronizó una carpeta desde este equipo.
          </span>
        )}
      </div>
    </div>
  );
}

function Tabs({
  tab,
  onTab,
  counts,
  panelId,
}: {
  tab: Tab;
  onTab: (tab: Tab) => void;
  counts: Record<Tab, number>;
  panelId: string;
}) {
  function onKey(event: KeyboardEvent<HTMLButtonElement>) {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    const next = tab === "archivos" ? "eliminados" : "archivos";
    onTab(next);
    document.getElementById(`${panelId}-${next}`)?.focus();
  }
  return (
    <div className="tv-cvtabs" role="tablist" aria-label="Carpeta de CVs">
      {TABS.map(({ id, label }) => (
        <button
          key={id}
          id={`${panelId}-${id}`}
          type="button"
          role="tab"
          aria-selected={tab === id}
          aria-controls={panelId}
          tabIndex={tab === id ? 0 : -1}
          className="tv-cvtabs__tab"
          onClick={() => onTab(id)}
          onKeyDown={onKey}
        >
          {label}
          <span className="tv-cvtabs__count">{counts[id]}</span>
        </button>
      ))}
    </div>
  );
}

/**
 * Every CV the server holds, as the rrhh/{position}/{source}/ tree, with the
 * actions on CV files and on the local CV folder.
 */
export function CvFolderScreen({ snapshot, refresh, navigate }: ScreenProps) {
  const desktop = isDesktopWindow();
  const runs = useFolderRuns({ snapshot, refresh, navigate });
  const [tab, setTab] = useState<Tab>("archivos");
  const [selection, setSelection] = useState<Selection>(NO_SELECTION);
  const [expanded, setExpanded] = useState<ReadonlySet<Id>>(new Set());
  const [onlyBusy, setOnlyBusy] = useState(true);
  const [search, setSearch] = useState("");
  const openUpload = useCvUploadDialog();
  const [moving, setMoving] = useState<Candidate | null>(null);
  const [deleting, setDeleting] = useState<Candidate | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const [lifting, setLifting] = useState<Id | null>(null);
  const remove = useChange(setDeleteError);
  const allow = useChange();
  const panelId = useId();

  const files = selectCvFiles(snapshot);
  const positionsById = selectPositionsById(snapshot);
  const sourcesById = selectJobBoardsById(snapshot);
  const { notice, setNotice, progress, lastSummary } = runs;
  const pausedUntil = snapshot.aiQueue.pausedUntil;

  const upload = useCallback(
    () =>
      openUpload({
        initialPositionId: selection.positionId,
        initialSourceId: selection.sourceId,
      }),
    [openUpload, selection],
  );

  // Kept from one draw to the next, so that the file rows are not drawn again with them.
  const actions: FileActions = useMemo(
    () => ({
      onOpenCandidate: (file) => navigate("candidatos", file.id),
      onView: (file) => {
        if (!file.cvFileId) return;
        const id = file.cvFileId;
        openServerFile(
          () => downloadCv(id),
          file.cvFileName || `CV_${file.fullName}.pdf`,
        ).catch((error: unknown) => setNotice({ kind: "error", text: errorText(error) }));
      },
      onMove: setMoving,
      onDelete: (file) => {
        setDeleteError(null);
        setDeleting(file);
      },
      onUpload: upload,
    }),
    [navigate, setNotice, upload],
  );
  const shown = useMemo(() => shownFiles(files, selection, search), [files, selection, search]);

  async function confirmDelete() {
    if (!deleting?.cvFileId) return;
    const id = deleting.cvFileId;
    const answer = await remove.run(() => deleteCv(id));
    if (!answer) return;
    const whose = deleting.fullName.trim() || deleting.cvFileName || "la postulación";
    showToast(`Se eliminó el CV de ${whose}.`, "ok");
    setDeleting(null);
  }

  async function allowBack(block: BlockedCvFile) {
    setLifting(block.id);
    const answer = await allow.run(() => unblockCv(block.id));
    setLifting(null);
    if (answer) {
      showToast("Listo: ese CV se podrá volver a importar en ese puesto.", "ok");
    }
  }

  const toggle = useCallback(
    (positionId: Id) =>
      setExpanded((open) => {
        const next = new Set(open);
        if (!next.delete(positionId)) next.add(positionId);
        return next;
      }),
    [],
  );

  return (
    <div className="tv-cvfolder">
      <PageHeading
        icon={Folder}
        title="Carpeta de CVs"
        subtitle="Todos los CV del servidor ordenados en rrhh/puesto/fuente. Sube, importa o sincroniza tu carpeta local."
        actions={
          <>
            <Button
              variant="primary"
              icon={Upload}
              disabled={runs.running}
              onClick={upload}
            >
              Subir CVs
            </Button>
            {desktop && (
              <>
                <Button icon={FolderInput} disabled={runs.running} onClick={runs.importFolder}>
                  Importar carpeta
                </Button>
                <Button icon={RefreshCw} disabled={runs.running} onClick={runs.syncNow}>
                  Sincronizar ahora
                </Button>
                <Button icon={FolderPlus} disabled={runs.running} onClick={runs.createStructure}>
                  Crear estructura local
                </Button>
              </>
            )}
          </>
        }
      />

      {desktop ? (
        <LocalFolderBar
          cvFolder={runs.settings?.cvFolder ?? null}
          syncOnOpen={runs.settings?.syncOnOpen ?? false}
          lastSummary={lastSummary}
          onSettings={() => navigate("configuracion")}
          onDetail={runs.showSummary}
        />
      ) : (
        <Notice kind="info">
          Importar una carpeta, sincronizar la carpeta local y crear la estructura local de
          carpetas solo están disponibles en la aplicación de escritorio. Desde el navegador
          puedes subir CV con «Subir CVs».
        </Notice>
      )}

      <Tabs
        tab={tab}
        onTab={setTab}
        counts={{ archivos: files.length, eliminados: snapshot.blockedCvFiles.length }}
        panelId={panelId}
      />
      <div
        id={panelId}
        role="tabpanel"
        aria-labelledby={`${panelId}-${tab}`}
        className="tv-cvpanel"
      >
        <NoticeStack>
          {progress && <ProgressCard progress={progress} />}
          {notice && (
            <Notice kind={notice.kind} onDismiss={() => setNotice(null)}>
              {notice.text}
            </Notice>
          )}
          {pausedUntil && (
            <Notice kind="warning">
              {`La cola de la IA está en pausa hasta ${formatDateTime(pausedUntil)} (límite de consultas de OpenRouter). Los CV quedan en cola y se clasificarán después.`}
            </Notice>
          )}
        </NoticeStack>
        {tab === "archivos" ? (
          <div className="tv-cvfolder__files">
            <FolderTree
              snapshot={snapshot}
              selection={selection}
              onSelect={setSelection}
              expanded={expanded}
              onToggle={toggle}
              onlyBusy={onlyBusy}
              onOnlyBusy={setOnlyBusy}
            />
            <FileList
              path={pathLabel(selection, positionsById, sourcesById)}
              files={shown}
              serverHasFiles={files.length > 0}
              search={search}
              onSearch={setSearch}
              actions={actions}
            />
          </div>
        ) : (
          <DeletedList
            blocked={snapshot.blockedCvFiles}
            positionsById={positionsById}
            lifting={lifting}
            onAllow={allowBack}
          />
        )}
      </div>

      {runs.shownSummary && (
        <SyncResultsDialog
          summary={runs.shownSummary}
          onClose={() => runs.showSummary(null)}
        />
      )}
      {moving && (
        <MoveDialog
          application={moving}
          snapshot={snapshot}
          onClose={() => setMoving(null)}
          onMoved={() => {
            showToast(`Se movió el CV de ${moving.fullName}.`, "ok");
            setMoving(null);
          }}
        />
      )}
      {deleting && (
        <ConfirmDialog
          title="Eliminar CV"
          danger
          confirmLabel="Eliminar"
          busy={remove.busy}
          error={deleteError}
          message={
            <>
              Se borrará el archivo y los datos de{" "}
              <strong>{deleting.fullName || deleting.cvFileName}</strong> de este puesto. No se
              volverá a importar salvo que lo permitas.
            </>
          }
          onConfirm={confirmDelete}
          onCancel={() => !remove.busy && setDeleting(null)}
        />
      )}
    </div>
  );
}
