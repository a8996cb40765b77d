// The one place that knows whether the page runs in the desktop window (the
// host's bridge is present) or in a browser tab: everything that differs
// between the two is asked of this module.
import { hasBridge } from "./bridge";
import { browser } from "./browser";
import { desktop } from "./desktop";
import type {
  ChosenFile,
  FileChoice,
  HostMode,
  LocalSettings,
  ServerFile,
  StoredSettings,
} from "./types";

// Chosen on every call rather than once, so the answer always matches
// whatever the page currently has.
function mode(): HostMode {
  return hasBridge() ? desktop : browser;
}

export {
  createFolderStructure,
  HostError,
  openDialog,
  readFileBytes,
  scanCvFolder,
} from "./bridge";
export type * from "./types";

/**
 * Whether files can be opened with this computer's applications and local
 * folders reached: only in the desktop window.
 */
export function isDesktopWindow(): boolean {
  return hasBridge();
}

/** Desktop: the deployment's server. Browser: the server that served the page. */
export function defaultServerAddress(): string {
  return mode().serverAddress();
}

/**
 * Why the server's certificate is refused on this computer, worded for the
 * user; null when it is not or the page cannot tell.
 */
export function certificateProblem(): Promise<string | null> {
  return mode().certificateProblem().catch(() => null);
}

export function readStoredToken(): Promise<string | null> {
  return mode().readToken();
}

export function writeStoredToken(token: string | null): Promise<void> {
  return mode().writeToken(token);
}

export function readStoredSettings(): Promise<StoredSettings> {
  return mode().readSettings();
}

export function writeStoredSettings(settings: LocalSettings): Promise<void> {
  return mode().writeSettings(settings);
}

/**
 * Desktop: asks where to save, then downloads; answers the chosen path, or
 * null when the dialog was cancelled. Browser: downloads under the server's
 * name (else the suggested one) and answers that name.
 */
export function saveDownload(
  suggestedName: string,
  download: () => Promise<ServerFile>,
): Promise<string | null> {
  return mode().saveDownload(suggestedName, download);
}

/** Desktop: through a temporary copy. Browser: in a new window. */
export function openFile(name: string, bytes: Uint8Array): Promise<void> {
  return mode().openFile(name, bytes);
}

/** Opens a path of this computer; a browser does nothing. */
export function openLocalPath(path: string): Promise<void> {
  return mode().openPath(path);
}

/**
 * Desktop: the native open dialog, read through the host. Browser: the
 * browser's file input. No files when the user cancelled.
 */
export function chooseLocalFiles(choice: FileChoice): Promise<ChosenFile[]> {
  return mode().chooseFiles(choice);
}
