import { errorText } from "./api";
import {
  openDialog,
  openFile,
  openLocalPath,
  readFileBytes,
  saveDownload,
  type ServerFile,
} from "./host";
import { showToast } from "./kit/toast";
import { mimeTypeOf } from "./mime";

export { chooseLocalFiles, isDesktopWindow, openLocalPath } from "./host";
export type { ChosenFile } from "./host";
export { mimeTypeOf } from "./mime";

/** One of the api's file downloads, e.g. `() => downloadCv(id)`. */
export type Download = () => Promise<ServerFile>;

/**
 * Desktop: asks where to save, then downloads; answers the chosen path, or
 * null when the dialog was cancelled. Browser: downloads under the server's
 * name and answers it.
 */
export function downloadAndSave(
  download: Download,
  suggestedName: string,
): Promise<string | null> {
  return saveDownload(suggestedName, download);
}

function offerToOpen(saved: string) {
  return {
    label: "Abrir",
    run: () => {
      openLocalPath(saved).catch((error: unknown) =>
        showToast(errorText(error), "error"),
      );
    },
  };
}

/** Download and save, reported by toast; a cancelled dialog says nothing. */
export async function saveWithNotice(
  download: Download,
  suggestedName: string,
): Promise<void> {
  try {
    const saved = await downloadAndSave(download, suggestedName);
    if (saved !== null)
      showToast(`Guardado en ${saved}`, "ok", offerToOpen(saved));
  } catch (error) {
    showToast(errorText(error), "error");
  }
}

/** Opens with the system's application, named as the server named it. */
export async function openServerFile(
  download: Download,
  fallbackName: string,
): Promise<void> {
  const { bytes, fileName } = await download();
  await openFile(fileName || fallbackName, bytes);
}

export function readLocalFile(path: string): Promise<Uint8Array> {
  return readFileBytes(path);
}

export function fileNameOfPath(path: string): string {
  const last = path.split(/[\\/]/).pop() ?? "";
  return last || path;
}

export async function localFileAsUpload(path: string): Promise<File> {
  const bytes = await readLocalFile(path);
  const name = fileNameOfPath(path);
  return new File([bytes as Uint8Array<ArrayBuffer>], name, {
    type: mimeTypeOf(name),
  });
}

export async function chooseFiles(
  filterName: string,
  extensions: string[],
  multiple = false,
): Promise<string[]> {
  const chosen = await openDialog({
    multiple,
    filters: [{ name: filterName, extensions }],
  });
  if (chosen === null) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}
