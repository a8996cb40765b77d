import { useState } from "react";
import { deletePosition, reclassifyPosition, updatePosition } from "../core/api";
import type { Position } from "../core/contract";
import { Button, ConfirmDialog, Field, Modal, Notice } from "../core/kit";
import {
  selectPositionsById,
  useChange,
  useSelector,
  useSnapshot,
} from "../core/snapshot";
import { moveTargets } from "./tree";

const ROOT = "";

/** Gives `position` another superior, or none; never itself or one below it. */
export function MoveDialog({
  position,
  onClose,
  onDone,
}: {
  position: Position;
  onClose: () => void;
  onDone: (notice: string) => void;
}) {
  const snapshot = useSnapshot();
  const byId = useSelector(selectPositionsById);
  const current = position.parentId ?? ROOT;
  const [chosen, setChosen] = useState(current);
  const [error, setError] = useState<string | null>(null);
  const change = useChange(setError);
  const targets = moveTargets(snapshot.positions, byId, position.id);

  async function move() {
    setError(null);
    const answer = await change.run(() =>
      updatePosition(position.id, { parentId: chosen === ROOT ? null : chosen }),
    );
    if (answer) onDone(`Se movió ${position.name}.`);
  }

  return (
    <Modal
      title={`Mover ${position.name}`}
      subtitle="Elige el nuevo puesto superior. No aparecen el propio puesto ni sus subordinados."
      dismissible={chosen === current}
      onClose={() => {
        if (!change.busy) onClose();
      }}
      footer={
        <>
          <Button disabled={change.busy} onClick={onClose}>
            Cancelar
          </Button>
          <Button
            variant="primary"
            disabled={chosen === current}
            loading={change.busy}
            onClick={() => void move()}
          >
            Mover
          </Button>
        </>
      }
    >
      <div className="tv-org-form">
        <Field label="Nuevo puesto superior">
          <select
            value={chosen}
            onChange={(event) => setChosen(event.target.value)}
          >
            <option value={ROOT}>(Sin superior: puesto raíz)</option>
            {targets.map((target) => (
              <option key={target.id} value={target.id}>
                {target.label}
              </option>
            ))}
          </select>
        </Field>
        {error && <Notice kind="error">{error}</Notice>}
      </div>
    </Modal>
  );
}

export function DeletePositionDialog({
  position,
  onClose,
  onDone,
}: {
  position: Position;
  onClose: () => void;
  onDone: (notice: string) => void;
}) {
  const [error, setError] = useState<string | null>(null);
  const change = useChange(setError);
  return (
    <ConfirmDialog
      title="Eliminar puesto"
      danger
      confirmLabel="Eliminar"
      busy={change.busy}
      error={error}
      message={
        <p>
          ¿Eliminar el puesto <strong>{position.name}</strong>? Solo se puede
          eliminar si no tiene subordinados, requerimientos ni candidatos.
        </p>
      }
      onCancel={() => {
        if (!change.busy) onClose();
      }}
      onConfirm={async () => {
        setError(null);
        const answer = await change.run(() => deletePosition(position.id));
        if (answer) onDone(`Se eliminó el puesto ${position.name}.`);
      }}
    />
  );
}

export function ReclassifyPositionDialog({
  position,
  onClose,
  onDone,
}: {
  position: Position;
  onClose: () => void;
  onDone: (notice: string) => void;
}) {
  const [error, setError] = useState<string | null>(null);
  const change = useChange(setError);
  return (
    <ConfirmDialog
      title="Reclasificar puesto con IA"
      confirmLabel="Reclasificar"
      busy={change.busy}
      error={error}
      message={
        <p>
          Se volverán a enviar a la IA las postulaciones de{" "}
          <strong>{position.name}</strong> ({position.candidatesCount}). Su
          veredicto actual se reemplazará cuando la IA termine. Cada CV usa una
          consulta del cupo diario de OpenRouter.
        </p>
      }
      onCancel={() => {
        if (!change.busy) onClose();
      }}
      onConfirm={async () => {
        setError(null);
        const answer = await change.run(() => reclassifyPosition(position.id));
        if (answer) {
          onDone(
            `Se enviaron ${answer.requeued ?? 0} postulaciones de ${position.name} a la cola de la IA.`,
          );
        }
      }}
    />
  );
}
