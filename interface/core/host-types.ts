export type HostPayload = Record<string, unknown> | ArrayBuffer | Uint8Array;

export type HostHeaders = Record<string, string>;

export interface TrevantoBridge {
  invoke(
    command: string,
    payload?: HostPayload,
    headers?: HostHeaders,
  ): Promise<unknown>;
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

export type SkipReason = "estructura" | "formato" | "tamaño";

export interface SkippedFile {
  path: string;
  reason: SkipReason;
}

export interface ScanResult {
  rootUsed: string;
  entries: ScanEntry[];
  skipped: SkippedFile[];
}
