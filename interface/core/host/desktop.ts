import {
  hostServerAddress,
  invoke,
  loadStore,
  openDialog,
  openPath,
  openTempFile,
  readFileBytes,
  saveDialog,
  saveFile,
} from "./bridge";
import type { ChosenFile, HostMode, StoredSettings } from "./types";

/** The server of a deployment that names none: the one `make run` starts. */
export const BUNDLED_SERVER_ADDRESS = "http://127.0.0.1:8787";

interface CertificateVerdict {
  tls: boolean;
  reached?: boolean;
  trusted?: boolean;
  problem?: string;
}

const CONFIG_FILE = "config.json";
const SESSION_FILE = "session.json";

/** The desktop window: the host's store files, dialogs and opener. */
export const desktop: HostMode = {
  // The deployment's server, which the host resolved at start; never the user's to change.
  serverAddress: () => hostServerAddress() ?? BUNDLED_SERVER_ADDRESS,

  // The web view only says a request failed; the host tells an untrusted
  // certificate apart from a server that is down.
  async certificateProblem() {
    const verdict = await invoke<CertificateVerdict>("server_certificate");
    if (!verdict.tls || !verdict.reached || verdict.trusted) return null;
    const host = new URL(desktop.serverAddress()).host;
    return (
      `Este equipo no confía en el certificado del servidor ${host}: ${verdict.problem ?? "no es válido"}. ` +
      "Pide al área de sistemas que instale en este equipo el certificado de la empresa."
    );
  },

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
