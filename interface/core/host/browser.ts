import { blobOf, mimeTypeOf } from "../mime";
import { BUNDLED_SERVER_ADDRESS } from "./desktop";
import type {
  ChosenFile,
  FileChoice,
  HostMode,
  StoredSettings,
} from "./types";

const CONFIG_KEY = "tv-config";
const TOKEN_KEY = "tv-token";
const DOWNLOAD_LINK_LIFE_MS = 5000;
// The new window needs the address while it loads.
const OPENED_FILE_LIFE_MS = 60_000;

function readSettings(): StoredSettings {
  const parsed: unknown = JSON.parse(localStorage.getItem(CONFIG_KEY) ?? "{}");
  return typeof parsed === "object" && parsed !== null ? parsed : {};
}

function downloadByLink(bytes: Uint8Array, name: string): void {
  const address = URL.createObjectURL(blobOf(bytes, mimeTypeOf(name)));
  const link = document.createElement("a");
  link.href = address;
  link.download = name;
  link.style.display = "none";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), DOWNLOAD_LINK_LIFE_MS);
}

function browserFile(file: File): ChosenFile {
  return {
    key: `${file.name}\u0000${file.size}\u0000${file.lastModified}`,
    path: file.name,
    name: file.name,
    read: async () => new Uint8Array(await file.arrayBuffer()),
  };
}

// The browser's own file input; it says nothing when cancelled but for the
// "cancel" event, which is what ends the wait then.
function chooseWithInput({
  extensions,
  multiple,
}: FileChoice): Promise<ChosenFile[]> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = multiple;
    input.accept = extensions.map((extension) => `.${extension}`).join(",");
    input.style.display = "none";
    const finish = (files: ChosenFile[]) => {
      input.remove();
      resolve(files);
    };
    input.addEventListener("change", () =>
      finish([...(input.files ?? [])].map(browserFile)),
    );
    input.addEventListener("cancel", () => finish([]));
    document.body.append(input);
    input.click();
  });
}

/**
 * A browser tab: local storage, downloads by link. The recruitment server
 * serves the page itself, so the server is wherever the page came from.
 */
export const browser: HostMode = {
  // The browser checks the certificate before the page is even shown.
  certificateProblem: async () => null,

  serverAddress() {
    const { protocol, origin } = window.location;
    return protocol === "http:" || protocol === "https:"
      ? origin
      : BUNDLED_SERVER_ADDRESS;
  },

  async readToken() {
    return localStorage.getItem(TOKEN_KEY);
  },

  async writeToken(token) {
    if (token) localStorage.setItem(TOKEN_KEY, token);
    else localStorage.removeItem(TOKEN_KEY);
  },

  async readSettings() {
    return readSettings();
  },

  async writeSettings(settings) {
    localStorage.setItem(CONFIG_KEY, JSON.stringify(settings));
  },

  async saveDownload(suggestedName, download) {
    const { bytes, fileName } = await download();
    const name = fileName || suggestedName;
    downloadByLink(bytes, name);
    return name;
  },

  async openFile(name, bytes) {
    const address = URL.createObjectURL(blobOf(bytes, mimeTypeOf(name)));
    window.open(address, "_blank");
    setTimeout(() => URL.revokeObjectURL(address), OPENED_FILE_LIFE_MS);
  },

  // A browser cannot open paths of the computer.
  async openPath() {},

  chooseFiles: chooseWithInput,
};
