import type { Snapshot } from "./contract";

/**
 * Why the server's AI does not classify now, in the words shown beside
 * every action that asks it to, or null while it works. The header's pill,
 * the settings and those actions all read it from here, so they never
 * disagree.
 */
export function aiUnavailableReason(snapshot: Snapshot): string | null {
  if (!snapshot.settings.aiConfigured)
    return "La IA no está configurada en el servidor (falta OPENROUTER_API_KEY).";
  if (!snapshot.settings.aiEnabled)
    return "La IA está desactivada en Configuración.";
  return null;
}
