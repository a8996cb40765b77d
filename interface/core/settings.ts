import {
  defaultServerAddress,
  readStoredSettings,
  writeStoredSettings,
  type LocalSettings,
  type StoredSettings,
} from "./host";

export type { LocalSettings } from "./host";

const LOCAL_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]"]);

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

let current: Promise<LocalSettings> | null = null;

async function readStored(): Promise<StoredSettings> {
  try {
    return await readStoredSettings();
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
  await writeStoredSettings(merged).catch(() => undefined);
  return merged;
}
