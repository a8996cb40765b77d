import { useState } from "react";
import { moveCv } from "../core/api";
import type { Candidate, Snapshot } from "../core/contract";
import { Button, Field, Modal, Notice } from "../core/kit";
import { selectJobBoardsById, selectPositionsById, useChange } from "../core/snapshot";
import { moveSources, moveTargets } from "./tree";

/** Another position or source for one CV; the server moves the file too. */
export function MoveDialog({
  application,
  snapshot,
  onClose,
  onMoved,
}: {
  application: Candidate;
  snapshot: Snapshot;
  onClose: () => void;
  onMoved: () => void;
}) {
  const [positionId, setPositionId] = useState(application.positionId);
  const [sourceId, setSourceId] = useState(application.sourceBoardId);
  const [error, setError] = useState<string | null>(null);
  const move = useChange(setError);
  const position = selectPositionsById(snapshot).get(positionId);
  const source = selectJobBoardsById(snapshot).get(sourceId);
  const changed =
    positionId !== application.positionId || sourceId !== application.sourceBoardId;

  async function submit() {
    if (!application.cvFileId) return;
    setError(null);
    const id = application.cvFileId;
    const answer = await move.run(() => moveCv(id, { positionId, sourceId }));
    if (answer) onMoved();
  }

  return (
    <Modal
      title={`Mover CV de ${application.fullName || application.cvFileName || "CV"}`}
      subtitle="Cambia el puesto o la fuente; el archivo se mueve también en el servidor."
      dismissible={!changed}
      onClose={() => !move.busy && onClose()}
      footer={
        <>
          <Button disabled={move.busy} onClick={onClose}>
            Cancelar
          </Button>
          <Button
            variant="primary"
            disabled={!changed}
            loading={move.busy}
            onClick={submit}
          >
            Mover
          </Button>
        </>
      }
    >
      <div className="tv-cvmove">
        <Field label="Puesto">
          <select value={positionId} onChange={(e) => setPositionId(e.target.value)}>
            {moveTargets(snapshot.positions).map((p) => (
              <option key={p.id} value={p.id}>
                {p.label}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Fuente">
          <select value={sourceId} onChange={(e) => setSourceId(e.target.value)}>
            {moveSources(snapshot.jobBoards, application.sourceBoardId).map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </select>
        </Field>
        <p className="tv-cvmove__target">
          Destino:{" "}
          <code>
            rrhh/{position?.folderName || "?"}/{source?.folderName || "?"}/
          </code>
        </p>
        {positionId !== application.positionId && (
          <Notice kind="info">
            Al cambiar de puesto, la IA vuelve a evaluar la postulación con el perfil del nuevo
            puesto.
          </Notice>
        )}
        {error && <Notice kind="error">{error}</Notice>}
      </div>
    </Modal>
  );
}
