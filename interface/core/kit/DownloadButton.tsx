import { Download, type LucideIcon } from "lucide-react";
import { useRef, useState } from "react";
import { Button } from "./Button";

/**
 * The button every download is offered by: busy while `onDownload` runs, a
 * second click meanwhile does nothing. `title` names it to assistive
 * technology when the label alone is too short.
 */
export function DownloadButton({
  label,
  onDownload,
  variant = "secondary",
  size = "md",
  icon = Download,
  title,
  disabled = false,
}: {
  label: string;
  onDownload: () => Promise<unknown>;
  variant?: "primary" | "secondary";
  size?: "sm" | "md";
  icon?: LucideIcon | null;
  title?: string;
  disabled?: boolean;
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
    <Button
      variant={variant}
      size={size}
      icon={icon ?? undefined}
      loading={busy}
      disabled={disabled}
      aria-label={title}
      title={title}
      onClick={download}
    >
      {label}
    </Button>
  );
}
