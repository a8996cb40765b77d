import { hasBridge, loadStore } from "./host";

const SESSION_FILE = "session.json";
const TOKEN_KEY = "tv-token";

let token: Promise<string | null> | null = null;

async function readToken(): Promise<string | null> {
  try {
    if (hasBridge()) {
      const stored = await (await loadStore(SESSION_FILE)).get("token");
      return typeof stored === "string" ? stored : null;
    }
    return localStorage.getItem(TOKEN_KEY);
  } catch {
    return null;
  }
}

/** Reads the storage once; later calls answer what is held in memory. */
export function getToken(): Promise<string | null> {
  token ??= readToken();
  return token;
}

async function persistToken(value: string | null): Promise<void> {
  if (hasBridge()) {
    const store = await loadStore(SESSION_FILE);
    if (value) await store.set("token", value);
    else await store.delete("token");
    await store.save();
  } else if (value) {
    localStorage.setItem(TOKEN_KEY, value);
  } else {
    localStorage.removeItem(TOKEN_KEY);
  }
}

export async function setToken(value: string | null): Promise<void> {
  token = Promise.resolve(value || null);
  await persistToken(value || null).catch(() => undefined);
  resetUnauthorized();
}

type UnauthorizedListener = (message?: string) => void;

const listeners = new Set<UnauthorizedListener>();
let fired = false;

export function onUnauthorized(listener: UnauthorizedListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Ends the session once; later calls do nothing until the next reset. */
export function fireUnauthorized(message?: string): void {
  if (fired) return;
  fired = true;
  for (const listener of [...listeners]) {
    try {
      listener(message);
    } catch {
      // One failing listener must not keep the others from hearing it.
    }
  }
}

export function resetUnauthorized(): void {
  fired = false;
}
