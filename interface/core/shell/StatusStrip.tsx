import { LogOut, User } from "lucide-react";
import type { AiQueue } from "../contract";
import { Button } from "../kit";
import { aiQueueText, aiQueueTone } from "./aiQueue";
import type { ServerOnline } from "../snapshot";

const SERVER_PILL: Record<ServerOnline, { tone: string; text: string }> = {
  pending: { tone: "grey", text: "Conectando…" },
  yes: { tone: "green", text: "Servidor conectado" },
  no: { tone: "red", text: "Sin conexión con el servidor" },
};

export function StatusStrip({
  fullName,
  jobTitle,
  aiQueue,
  serverOnline,
  serverAddress,
  largeText,
  onToggleLargeText,
  onSignOut,
}: {
  fullName: string;
  jobTitle: string | null;
  aiQueue: AiQueue;
  serverOnline: ServerOnline;
  serverAddress: string;
  largeText: boolean;
  onToggleLargeText: () => void;
  onSignOut: () => void;
}) {
  const server = SERVER_PILL[serverOnline];
  return (
    <div className="tv-strip">
      <div className="tv-strip__row">
        <p className="tv-strip__session">
          <User size={14} aria-hidden="true" />
          <span>
            Sesión: <strong>{fullName}</strong>
            {jobTitle && ` (${jobTitle})`}
          </span>
        </p>
        <div className="tv-strip__tools">
          <span
            className={`tv-pill tv-pill--${aiQueueTone(aiQueue)}`}
            title={`Modelo: ${aiQueue.model || "—"}`}
          >
            {aiQueueText(aiQueue)}
          </span>
          <span className="tv-pill tv-pill--plain" title={serverAddress}>
            <span
              className={`tv-dot tv-dot--${server.tone}`}
              aria-hidden="true"
            />
            {server.text}
          </span>
          <Button
            size="sm"
            aria-pressed={largeText}
            onClick={onToggleLargeText}
          >
            {largeText ? "Texto Estándar" : "Texto Grande"}
          </Button>
          <Button size="sm" variant="ghost" icon={LogOut} onClick={onSignOut}>
            Cerrar sesión
          </Button>
        </div>
      </div>
    </div>
  );
}
