import { Download, type LucideIcon } from "lucide-react";
import { useRef, useState } from "react";
import { saveWithNotice } from "../api";
import { Button } from "./Button";

export function DownloadButton({
  label,
  path,
  fileName,
  variant = "secondary",
  icon = Download,
}: {
  label: string;
  path: string;
  fileName: string;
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
      await saveWithNotice(path, fileName);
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
