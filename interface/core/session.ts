import { readStoredToken, writeStoredToken } from "./host";

let token: Promise<string | null> | null = null;

async function readToken(): Promise<string | null> {
  try {
    return await readStoredToken();
  } catch {
    return null;
  }
}

/** Reads the storage once; later calls answer what is held in memory. */
export function getToken(): Promise<string | null> {
  token ??= readToken();
  return token;
}

export async function setToken(value: string | null): Promise<void> {
  token = Promise.resolve(value || null);
  await writeStoredToken(value || null).catch(() => undefined);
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
