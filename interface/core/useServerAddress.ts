import { loadSettings } from "./settings";
import { useSideFetch } from "./useSideFetch";

/** The server address in use, read once when the caller mounts. */
export function useServerAddress(): string {
  return useSideFetch(loadSettings, []).data?.apiBaseUrl ?? "";
}
