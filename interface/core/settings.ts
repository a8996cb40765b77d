import { hasBridge, loadStore } from "./host";

/** The bundled server; the desktop window always talks to this one. */
export const BUNDLED_SERVER_ADDRESS = "http://127.0.0.1:8787";

export interface LocalSettings {
  apiBaseUrl: string;
  cvFolder: string | null;
  syncOnOpen: boolean;
}

const CONFIG_FILE = "config.json";
const CONFIG_KEY = "tv-config";
const LOCAL_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]"]);

// A browser page is served by the recruitment server itself, so there the
// server is wherever the page came from.
export function defaultServerAddress(): string {
  if (hasBridge()) return BUNDLED_SERVER_ADDRESS;
  const { protocol, origin } = window.location;
  return protocol === "http:" || protocol === "https:"
    ? origin
    : BUNDLED_SERVER_ADDRESS;
}

export function normaliseServerAddress(text: string): string {
  const trimmed = text.trim();
  if (!trimmed) return defaultServerAddress();
  const withScheme = /^https?:\/\//i.test(trimmed)
    ? trimmed
    : `http://${trimmed}`;
  return withScheme.replace(/\/+$/, "");
}

/** Answers the reason the address cannot be used, or null. */
export function checkServerAddress(text: string): string | null {
  let url: URL;
  try {
    url = new URL(normaliseServerAddress(text));
  } catch {
    return "La URL del servidor no es válida";
  }
  if (url.protocol !== "https:" && !LOCAL_HOSTS.has(url.hostname)) {
    return "Usa https:// para servidores remotos";
  }
  return null;
}

type StoredSettings = Partial<Record<keyof LocalSettings, unknown>>;

let current: Promise<LocalSettings> | null = null;

async function readStored(): Promise<StoredSettings> {
  try {
    if (hasBridge()) {
      const store = await loadStore(CONFIG_FILE);
      return {
        cvFolder: await store.get("cvFolder"),
        syncOnOpen: await store.get("syncOnOpen"),
      };
    }
    const parsed: unknown = JSON.parse(
      localStorage.getItem(CONFIG_KEY) ?? "{}",
    );
    return typeof parsed === "object" && parsed !== null ? parsed : {};
  } catch {
    return {};
  }
}

function fromStored(stored: StoredSettings): LocalSettings {
  return {
    apiBaseUrl: defaultServerAddress(),
    cvFolder: typeof stored.cvFolder === "string" ? stored.cvFolder : null,
    syncOnOpen:
      typeof stored.syncOnOpen === "boolean" ? stored.syncOnOpen : true,
  };
}

export function loadSettings(): Promise<LocalSettings> {
  current ??= readStored().then(fromStored);
  return current;
}

async function persist(settings: LocalSettings): Promise<void> {
  if (hasBridge()) {
    const store = await loadStore(CONFIG_FILE);
    await store.delete("apiBaseUrl");
    await store.set("cvFolder", settings.cvFolder);
    await store.set("syncOnOpen", settings.syncOnOpen);
    await store.save();
  } else {
    localStorage.setItem(CONFIG_KEY, JSON.stringify(settings));
  }
}

/**
 * Merges the changes over the settings in force. Fails only on an unusable
 * server address; a failed write still leaves the new values in force.
 */
export async function saveSettings(
  changes: Partial<LocalSettings>,
): Promise<LocalSettings> {
  const merged: LocalSettings = {
    ...(await loadSettings()),
    ...changes,
    apiBaseUrl: defaultServerAddress(),
  };
  const problem = checkServerAddress(merged.apiBaseUrl);
  if (problem) throw new Error(problem);
  current = Promise.resolve(merged);
  await persist(merged).catch(() => undefined);
  return merged;
}
