import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../core/api";
import type { Snapshot } from "../core/contract";
import {
  createFolderStructure,
  openDialog,
  scanCvFolder,
} from "../core/host";
import type { NoticeKind } from "../core/kit";
import { loadSettings, type LocalSettings } from "../core/settings";
import type { Navigate } from "../core/shell";
import { onSyncSummary, type SyncSummary } from "../core/syncSummary";
import { keepLastSummary, readLastSummary, runSync, type SyncOrigin } from "../sync";
import { structureDoneText, structurePlan } from "./tree";

export interface Progress {
  label: string;
  done: number;
  total: number;
}

export interface ScreenNotice {
  kind: NoticeKind;
  text: string;
}

const RUN_LABELS: Record<SyncOrigin, string> = {
  importacion: "Importando carpeta",
  sync_local: "Sincronizando carpeta local",
};

async function chooseFolder(title: string): Promise<string | null> {
  const chosen = await openDialog({ directory: true, title });
  return Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
}

/**
 * The screen's folder work: runs over a folder (import, synchronisation),
 * the local tree's creation, the notice they report in and the last summary.
 * One run or creation at a time.
 */
export function useFolderRuns({
  snapshot,
  refresh,
  navigate,
}: {
  snapshot: Snapshot;
  refresh: () => Promise<void>;
  navigate: Navigate;
}) {
  const [settings, setSettings] = useState<LocalSettings | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [creating, setCreating] = useState(false);
  const [notice, setNotice] = useState<ScreenNotice | null>(null);
  const [lastSummary, setLastSummary] = useState<SyncSummary | null>(
    readLastSummary,
  );
  const [shownSummary, setShownSummary] = useState<SyncSummary | null>(null);
  const working = useRef(false);
  const latest = useRef(snapshot);
  latest.current = snapshot;

  useEffect(() => {
    let live = true;
    loadSettings()
      .then((loaded) => live && setSettings(loaded))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  // A run elsewhere (the one at start) ends while the screen is open.
  useEffect(() => onSyncSummary(setLastSummary), []);

  const exclusive = useCallback(async (work: () => Promise<void>) => {
    if (working.current) return;
    working.current = true;
    try {
      await work();
    } finally {
      working.current = false;
    }
  }, []);

  const run = useCallback(
    async (folder: string, origin: SyncOrigin) => {
      setProgress({ label: RUN_LABELS[origin], done: 0, total: 0 });
      setNotice(null);
      try {
        const { positions, jobBoards } = latest.current;
        const summary = await runSync(
          folder,
          origin,
          positions,
          jobBoards,
          (done, total) => setProgress({ label: RUN_LABELS[origin], done, total }),
        );
        keepLastSummary(summary);
        setLastSummary(summary);
        setShownSummary(summary);
        await refresh().catch(() => undefined);
      } catch (error) {
        setNotice({ kind: "error", text: errorText(error) });
      } finally {
        setProgress(null);
      }
    },
    [refresh],
  );

  const importFolder = useCallback(
    () =>
      exclusive(async () => {
        let folder: string | null;
        try {
          folder = await chooseFolder(
            "Elige la carpeta a importar (rrhh/puesto/fuente)",
          );
        } catch (error) {
          setNotice({ kind: "error", text: errorText(error) });
          return;
        }
        if (folder) await run(folder, "importacion");
      }),
    [exclusive, run],
  );

  const syncNow = useCallback(
    () =>
      exclusive(async () => {
        const loaded = await loadSettings();
        setSettings(loaded);
        if (!loaded.cvFolder) {
          setNotice({
            kind: "info",
            text: "Primero elige la carpeta local de CVs en Configuración.",
          });
          navigate("configuracion");
          return;
        }
        await run(loaded.cvFolder, "sync_local");
      }),
    [exclusive, navigate, run],
  );

  const createStructure = useCallback(
    () =>
      exclusive(async () => {
        setNotice(null);
        setCreating(true);
        try {
          let target = settings?.cvFolder ?? null;
          if (!target) {
            try {
              target = await chooseFolder(
                "Elige dónde crear la estructura de carpetas",
              );
            } catch (error) {
              setNotice({ kind: "error", text: errorText(error) });
              return;
            }
          }
          if (!target) return;
          const plan = structurePlan(latest.current);
          if (!plan) {
            setNotice({
              kind: "warning",
              text: "No hay puestos con requerimientos abiertos o no hay fuentes activas: no hay carpetas que crear.",
            });
            return;
          }
          // An existing "rrhh" folder inside the target is where the tree goes.
          try {
            const scan = await scanCvFolder(target);
            if (scan.rootUsed) target = scan.rootUsed;
          } catch {
            // A folder that does not exist yet is made by the creation itself.
          }
          try {
            const created = await createFolderStructure(target, plan.pairs);
            setNotice({
              kind: "success",
              text: structureDoneText(target, created, plan),
            });
          } catch (error) {
            setNotice({
              kind: "error",
              text: `No se pudo crear la estructura: ${errorText(error)}`,
            });
          }
        } finally {
          setCreating(false);
        }
      }),
    [exclusive, settings],
  );

  return {
    settings,
    progress,
    // Only a run disables the actions: the creation is quick, and a second press while it
    // works is ignored.
    running: progress !== null,
    creating,
    notice,
    setNotice,
    lastSummary,
    shownSummary,
    showSummary: setShownSummary,
    importFolder,
    syncNow,
    createStructure,
  };
}
