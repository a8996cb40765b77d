import type { AuthAnswer, HealthAnswer, User } from "../contract";
import { ApiError, call } from "./client";

export interface Registration {
  fullName: string;
  email: string;
  password: string;
  jobTitle: string;
  inviteCode?: string;
}

export function logIn(email: string, password: string): Promise<AuthAnswer> {
  return call("/api/auth/login", { json: { email, password } });
}

/** The invitation code goes only when one was given. */
export function registerAccount({
  inviteCode,
  ...fields
}: Registration): Promise<AuthAnswer> {
  const json = inviteCode ? { ...fields, inviteCode } : fields;
  return call("/api/auth/register", { json });
}

/** Ends the session of `token` on the server. */
export function logOut(token: string): Promise<void> {
  return call("/api/auth/logout", { method: "POST", bearer: token });
}

export function loadCurrentUser(): Promise<User> {
  return call("/api/auth/me");
}

export function listUsers(): Promise<User[]> {
  return call("/api/users");
}

export interface HealthCheck {
  status: number;
  // Null when the body could not be read as JSON.
  health: HealthAnswer | null;
}

const HEALTH_TIMEOUT_MS = 8000;

/**
 * Asks `address` (any server, not only the one in use) whether it and its
 * database answer. Any status answers; only no answer within 8 seconds
 * fails, as the network error.
 */
export async function checkHealth(address: string): Promise<HealthCheck> {
  let response: Response;
  try {
    response = await fetch(`${address}/api/health`, {
      headers: { Accept: "application/json" },
      cache: "no-store",
      signal: AbortSignal.timeout(HEALTH_TIMEOUT_MS),
    });
  } catch {
    throw new ApiError(
      `No se pudo conectar con ${address}. Revisa la URL y que la API esté encendida.`,
      0,
      "network",
    );
  }
  const health = await response.json().catch(() => null);
  return { status: response.status, health };
}
