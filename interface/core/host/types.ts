export type HostPayload = Record<string, unknown> | ArrayBuffer | Uint8Array;

export type HostHeaders = Record<string, string>;

export interface TrevantoBridge {
  invoke(
    command: string,
    payload?: HostPayload,
    headers?: HostHeaders,
  ): Promise<unknown>;
  /** The deployment's recruitment server, as the host resolved it at start. */
  readonly serverAddress?: string;
}

declare global {
  interface Window {
    __TREVANTO_BRIDGE__?: TrevantoBridge;
  }
}

export interface HostStore {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
  save(): Promise<void>;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface ScanEntry {
  positionFolder: string;
  sourceFolder: string;
  path: string;
  fileName: string;
  size: number;
  sha256: string;
  extension: string;
}

// "nombre": a CV whose name, or a folder's name on its path, is not valid UTF-8.
export type SkipReason = "estructura" | "formato" | "tamaño" | "nombre";

export interface SkippedFile {
  path: string;
  reason: SkipReason;
}

export interface ScanResult {
  rootUsed: string;
  entries: ScanEntry[];
  skipped: SkippedFile[];
}

/** A file as the server sent it, with the name its Content-Disposition gave. */
export interface ServerFile {
  bytes: Uint8Array;
  fileName: string | null;
}

export interface LocalSettings {
  apiBaseUrl: string;
  cvFolder: string | null;
  syncOnOpen: boolean;
}

/** What a settings store holds, unchecked: either store may hold anything. */
export type StoredSettings = Partial<Record<keyof LocalSettings, unknown>>;

/**
 * A file the user chose on this computer. `path` is the full path in the
 * desktop window and the bare name in a browser, which hides paths; `key`
 * tells two choices of the same file apart from two different files.
 */
export interface ChosenFile {
  key: string;
  path: string;
  name: string;
  read(): Promise<Uint8Array>;
}

export interface FileChoice {
  filterName: string;
  extensions: string[];
  multiple: boolean;
}

/** Everything that differs between the desktop window and a browser tab. */
export interface HostMode {
  serverAddress(): string;
  /**
   * Why the server's TLS certificate is refused on this computer, worded for
   * the user; null when it is not (or cannot be told).
   */
  certificateProblem(): Promise<string | null>;
  readToken(): Promise<string | null>;
  writeToken(token: string | null): Promise<void>;
  readSettings(): Promise<StoredSettings>;
  writeSettings(settings: LocalSettings): Promise<void>;
  saveDownload(
    suggestedName: string,
    download: () => Promise<ServerFile>,
  ): Promise<string | null>;
  openFile(name: string, bytes: Uint8Array): Promise<void>;
  openPath(path: string): Promise<void>;
  /** Answers no files when the user cancelled. */
  chooseFiles(choice: FileChoice): Promise<ChosenFile[]>;
}
