import { Download, type LucideIcon } from "lucide-react";
import { useRef, useState } from "react";
import { Button } from "./Button";

/** Busy while `onDownload` runs; a second click meanwhile does nothing. */
export function DownloadButton({
  label,
  onDownload,
  variant = "secondary",
  icon = Download,
}: {
  label: string;
  onDownload: () => Promise<void>;
  variant?: "primary" | "secondary";
  icon?: LucideIcon;
}) {
  const [busy, setBusy] = useState(false);
  // State updates land after the click that set them; the ref stops a
  // second click in the same frame.
  const running = useRef(false);

  async function download() {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await onDownload();
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  return (
    <Button variant={variant} icon={icon} loading={busy} onClick={download}>
      {label}
    </Button>
  );
}
