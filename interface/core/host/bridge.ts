import type {
  HostHeaders,
  HostPayload,
  HostStore,
  OpenDialogOptions,
  SaveDialogOptions,
  ScanResult,
  TrevantoBridge,
} from "./types";

const DESKTOP_ONLY = "Función disponible solo en la aplicación de escritorio";
const UNEXPECTED = "Error inesperado en la aplicación de escritorio";

// Carries the host's own text, which is already worded for the user.
export class HostError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "HostError";
  }
}

// Looked up on every call rather than cached, so the answer always matches
// whatever the page currently has.
function bridge(): TrevantoBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const candidate = window.__TREVANTO_BRIDGE__;
  return typeof candidate?.invoke === "function" ? candidate : undefined;
}

export function hasBridge(): boolean {
  return bridge() !== undefined;
}

/** The server address the host was started with, when it gave one. */
export function hostServerAddress(): string | undefined {
  const address = bridge()?.serverAddress;
  return typeof address === "string" && address ? address : undefined;
}

export async function invoke<T = unknown>(
  command: string,
  payload?: HostPayload,
  headers?: HostHeaders,
): Promise<T> {
  const target = bridge();
  if (!target) throw new HostError(DESKTOP_ONLY);
  try {
    return (await target.invoke(command, payload, headers)) as T;
  } catch (reason) {
    if (typeof reason === "string") throw new HostError(reason);
    throw new Error(`${UNEXPECTED} (${command}).`, { cause: reason });
  }
}

const stores = new Map<string, Promise<HostStore>>();

export function loadStore(name: string): Promise<HostStore> {
  let pending = stores.get(name);
  if (!pending) {
    pending = invoke("store.load", { name }).then(() => storeFor(name));
    // A failed load must not stick for the rest of the run.
    pending.catch(() => stores.delete(name));
    stores.set(name, pending);
  }
  return pending;
}

function storeFor(name: string): HostStore {
  return {
    async get<T>(key: string) {
      const answer = await invoke<{ present: boolean; value?: T }>(
        "store.get",
        { name, key },
      );
      return answer?.present ? answer.value : undefined;
    },
    async set(key, value) {
      await invoke("store.set", { name, key, value });
    },
    async delete(key) {
      await invoke("store.delete", { name, key });
    },
    async save() {
      await invoke("store.save", { name });
    },
  };
}

export function openDialog(
  options: OpenDialogOptions = {},
): Promise<string | string[] | null> {
  const {
    directory = false,
    multiple = false,
    filters = [],
    ...rest
  } = options;
  return invoke("dialog.open", { ...rest, directory, multiple, filters });
}

export function saveDialog(
  options: SaveDialogOptions = {},
): Promise<string | null> {
  return invoke("dialog.save", { ...options });
}

export function scanCvFolder(root: string): Promise<ScanResult> {
  return invoke("scan_cv_folder", { root });
}

// Each pair is [position folder, source folder]; an empty source makes only
// the position folder. Answers how many folders were made.
export function createFolderStructure(
  root: string,
  folders: [string, string][],
): Promise<number> {
  return invoke("create_folder_structure", { root, folders });
}

export async function readFileBytes(path: string): Promise<Uint8Array> {
  const answer = await invoke("read_file_bytes", { path });
  // Compared by tag so a buffer from another realm still counts.
  if (Object.prototype.toString.call(answer) === "[object ArrayBuffer]") {
    return new Uint8Array(answer as ArrayBuffer);
  }
  throw new Error(`${UNEXPECTED} (read_file_bytes).`);
}

export async function saveFile(path: string, bytes: Uint8Array): Promise<void> {
  await invoke("save_file", bytes, { "x-path": encodeURIComponent(path) });
}

// Answers the path of the temporary copy the system opened.
export function openTempFile(name: string, bytes: Uint8Array): Promise<string> {
  return invoke("open_temp_file", bytes, {
    "x-file-name": encodeURIComponent(name),
  });
}

export async function openPath(path: string): Promise<void> {
  await invoke("open_path", { path });
}
