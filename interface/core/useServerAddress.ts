import { useEffect, useState } from "react";
import { loadSettings } from "./settings";

/** The server address in use, read once when the caller mounts. */
export function useServerAddress(): string {
  const [address, setAddress] = useState("");
  useEffect(() => {
    let live = true;
    void loadSettings().then(
      (settings) => live && setAddress(settings.apiBaseUrl),
    );
    return () => {
      live = false;
    };
  }, []);
  return address;
}
