import { CircleAlert, RefreshCw } from "lucide-react";
import { useState } from "react";
import { Button, Spinner } from "../kit";

/** What the shell shows until it holds a snapshot. */
export function LoadCard({
  loadError,
  onRetry,
  onSignOut,
}: {
  loadError: string | null;
  onRetry: () => Promise<void>;
  onSignOut: () => void;
}) {
  const [retrying, setRetrying] = useState(false);

  async function retry() {
    setRetrying(true);
    await onRetry();
    setRetrying(false);
  }

  return (
    <main className="tv-load">
      {loadError === null ? (
        <div className="tv-load__card" role="status">
          <Spinner size={28} />
          <p className="tv-load__text">Cargando Trevanto…</p>
        </div>
      ) : (
        <div className="tv-load__card" role="alert">
          <CircleAlert
            className="tv-load__alert"
            size={32}
            aria-hidden="true"
          />
          <h1 className="tv-load__title">No se pudo cargar la información</h1>
          <p className="tv-load__text">{loadError}</p>
          <div className="tv-load__actions">
            <Button
              variant="primary"
              icon={RefreshCw}
              loading={retrying}
              onClick={retry}
            >
              Reintentar
            </Button>
            <Button onClick={onSignOut}>Cerrar sesión</Button>
          </div>
        </div>
      )}
    </main>
  );
}
