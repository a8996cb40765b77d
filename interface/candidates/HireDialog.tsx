import { useEffect, useRef, useState } from "react";
import { recordDecision } from "../core/api";
import type { Candidate, Id, Snapshot } from "../core/contract";
import { Button, Modal, Notice, showToast } from "../core/kit";
import { useChange } from "../core/snapshot";
import { HireChoice } from "./DecisionPanel";
import {
  decisionRequest,
  DEFAULT_WEIGHT,
  formFor,
  needsHireChoice,
} from "./decision";

/**
 * The hire choice of the decision box, for a screen without one: the
 * requirement whose place the hire covers, and the hire itself.
 */
export function HireDialog({
  application,
  snapshot,
  onClose,
}: {
  application: Candidate;
  snapshot: Snapshot;
  onClose: () => void;
}) {
  const [chosen, setChosen] = useState<Id | null>(application.requirementId);
  const [error, setError] = useState<string | null>(null);
  const send = useChange(setError);
  const choice = useRef<HTMLSelectElement>(null);
  // After the dialog has taken the focus itself.
  useEffect(() => choice.current?.focus(), []);

  async function hire() {
    setError(null);
    const request = decisionRequest(
      "Contratado",
      application,
      snapshot.jobNeeds,
      { ...formFor(application, DEFAULT_WEIGHT), hireRequirementId: chosen },
    );
    if ("error" in request) {
      setError(request.error);
      return;
    }
    const done = await send.run(() =>
      recordDecision(application.id, request.input),
    );
    if (!done) return;
    showToast("Decisión registrada: Contratado.");
    onClose();
  }

  return (
    <Modal
      title={`Contratar a ${application.fullName || "Sin nombre"}`}
      subtitle={application.targetRoleTitle}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Cancelar</Button>
          <Button variant="primary" loading={send.busy} onClick={hire}>
            Contratar
          </Button>
        </>
      }
    >
      {error && <Notice kind="error">{error}</Notice>}
      {needsHireChoice(application, snapshot.jobNeeds) ? (
        <HireChoice
          application={application}
          snapshot={snapshot}
          value={chosen}
          onChange={setChosen}
          choice={choice}
        />
      ) : (
        <p>Se cubre una plaza de su propio requerimiento.</p>
      )}
    </Modal>
  );
}
