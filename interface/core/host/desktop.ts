import {
  loadStore,
  openDialog,
  openPath,
  openTempFile,
  readFileBytes,
  saveDialog,
  saveFile,
} from "./bridge";
import type { ChosenFile, HostMode, StoredSettings } from "./types";

/** The bundled server; the desktop window always talks to this one. */
export const BUNDLED_SERVER_ADDRESS = "http://127.0.0.1:8787";

const CONFIG_FILE = "config.json";
const SESSION_FILE = "session.json";

/** The desktop window: the host's store files, dialogs and opener. */
export const desktop: HostMode = {
  serverAddress: () => BUNDLED_SERVER_ADDRESS,

  async readToken() {
    const stored = await (await loadStore(SESSION_FILE)).get("token");
    return typeof stored === "string" ? stored : null;
  },

  async writeToken(token) {
    const store = await loadStore(SESSION_FILE);
    if (token) await store.set("token", token);
    else await store.delete("token");
    await store.save();
  },

  async readSettings(): Promise<StoredSettings> {
    const store = await loadStore(CONFIG_FILE);
    return {
      cvFolder: await store.get("cvFolder"),
      syncOnOpen: await store.get("syncOnOpen"),
    };
  },

  // The server address is fixed here, so an old stored one is dropped.
  async writeSettings(settings) {
    const store = await loadStore(CONFIG_FILE);
    await store.delete("apiBaseUrl");
    await store.set("cvFolder", settings.cvFolder);
    await store.set("syncOnOpen", settings.syncOnOpen);
    await store.save();
  },

  // Asks where first, so a cancelled dialog fetches nothing.
  async saveDownload(suggestedName, download) {
    const chosen = await saveDialog({ defaultPath: suggestedName });
    if (!chosen) return null;
    const { bytes } = await download();
    await saveFile(chosen, bytes);
    return chosen;
  },

  async openFile(name, bytes) {
    await openTempFile(name, bytes);
  },

  openPath,

  async chooseFiles({ filterName, extensions, multiple }) {
    const chosen = await openDialog({
      multiple,
      filters: [{ name: filterName, extensions }],
    });
    if (chosen === null) return [];
    return (Array.isArray(chosen) ? chosen : [chosen]).map(localFile);
  },
};

function localFile(path: string): ChosenFile {
  const name = path.split(/[\\/]/).pop() || path;
  return { key: path, path, name, read: () => readFileBytes(path) };
}
