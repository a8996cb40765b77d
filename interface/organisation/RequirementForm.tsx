import { X } from "lucide-react";
import { useState } from "react";
import { createRequirement } from "../core/api";
import type { Id, Snapshot, Urgency } from "../core/contract";
import { Button, Field, IconButton, Notice, showToast } from "../core/kit";
import { useChange } from "../core/snapshot";

const URGENCIES: Urgency[] = ["Urgente", "Media", "Planificada"];

export interface RequirementDraft {
  positionId: Id;
  places: string;
  urgency: Urgency;
  days: string;
  context: string;
  extraSkills: string;
  sourceIds: Id[];
}

export function initialDraft(
  snapshot: Snapshot,
  initialPositionId: Id | null,
): RequirementDraft {
  return {
    positionId: initialPositionId ?? snapshot.positions[0]?.id ?? "",
    places: "1",
    urgency: "Media",
    days: "30",
    context: "",
    extraSkills: "",
    sourceIds: [],
  };
}

/** The request, or the message of the first rule the draft breaks. */
export function requirementRequest(draft: RequirementDraft) {
  if (!draft.positionId) return { error: "Elige un puesto del organigrama." };
  const places = Number(draft.places);
  if (!Number.isInteger(places) || places < 1 || places > 500)
    return { error: "Las plazas deben estar entre 1 y 500." };
  const days = Number(draft.days);
  return {
    input: {
      positionId: draft.positionId,
      quantity: places,
      urgency: draft.urgency,
      targetDaysToFill: draft.days.trim() === "" || days === 0 ? 30 : days,
      context: draft.context.trim(),
      extraSkills: draft.extraSkills.trim(),
      publishedSourceIds: draft.sourceIds,
    },
  };
}

/**
 * The box that opens a requirement. Its fields live in the screen, so a
 * snapshot refresh keeps what was typed.
 */
export function RequirementForm({
  snapshot,
  draft,
  onDraft,
  onClose,
}: {
  snapshot: Snapshot;
  draft: RequirementDraft;
  onDraft: (draft: RequirementDraft) => void;
  onClose: () => void;
}) {
  const [error, setError] = useState<string | null>(null);
  const change = useChange(setError);
  const position = snapshot.positions.find((p) => p.id === draft.positionId);
  const set = <K extends keyof RequirementDraft>(
    key: K,
    value: RequirementDraft[K],
  ) => onDraft({ ...draft, [key]: value });

  async function submit(event: React.FormEvent) {
    event.preventDefault();
    setError(null);
    const request = requirementRequest(draft);
    if ("error" in request) {
      setError(request.error ?? null);
      return;
    }
    const answer = await change.run(() => createRequirement(request.input));
    if (answer) {
      showToast("Requerimiento creado.");
      onClose();
    }
  }

  return (
    <section className="tv-req-form" aria-label="Nuevo requerimiento">
      <div className="tv-req-form__head">
        <h3>Nuevo requerimiento</h3>
        <IconButton icon={X} label="Cerrar" onClick={onClose} />
      </div>
      {error && <Notice kind="error">{error}</Notice>}
      {snapshot.positions.length === 0 ? (
        <p>Primero crea puestos en el Organigrama.</p>
      ) : (
        <form onSubmit={(event) => void submit(event)}>
          <Field
            label="Puesto del organigrama"
            hint={
              position?.requiredSkills
                ? `Competencias del puesto: ${position.requiredSkills}`
                : undefined
            }
          >
            <select
              value={draft.positionId}
              onChange={(event) => set("positionId", event.target.value)}
            >
              {snapshot.positions.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name} — {p.area}
                </option>
              ))}
            </select>
          </Field>
          <div className="tv-req-form__pair">
            <Field label="Plazas">
              <input
                type="number"
                min={1}
                max={500}
                step={1}
                value={draft.places}
                onChange={(event) => set("places", event.target.value)}
              />
            </Field>
            <Field label="Urgencia">
              <select
                value={draft.urgency}
                onChange={(event) =>
                  set("urgency", event.target.value as Urgency)
                }
              >
                {URGENCIES.map((u) => (
                  <option key={u}>{u}</option>
                ))}
              </select>
            </Field>
          </div>
          <Field label="Plazo (días)">
            <input
              type="number"
              min={1}
              step={1}
              value={draft.days}
              onChange={(event) => set("days", event.target.value)}
            />
          </Field>
          <Field label="Contexto">
            <textarea
              rows={2}
              placeholder="Motivo, proyecto, turno…"
              value={draft.context}
              onChange={(event) => set("context", event.target.value)}
            />
          </Field>
          <Field label="Competencias extra">
            <input
              value={draft.extraSkills}
              onChange={(event) => set("extraSkills", event.target.value)}
            />
          </Field>
          <fieldset className="tv-req-form__sources">
            <legend>Fuentes donde se publica</legend>
            {snapshot.jobBoards.map((board) => {
              const on = draft.sourceIds.includes(board.id);
              return (
                <button
                  key={board.id}
                  type="button"
                  aria-pressed={on}
                  className={`tv-req-chip${on ? " tv-req-chip--on" : ""}`}
                  onClick={() =>
                    set(
                      "sourceIds",
                      on
                        ? draft.sourceIds.filter((id) => id !== board.id)
                        : [...draft.sourceIds, board.id],
                    )
                  }
                >
                  {board.name}
                </button>
              );
            })}
          </fieldset>
          <Button
            type="submit"
            variant="primary"
            fullWidth
            loading={change.busy}
          >
            Crear requerimiento
          </Button>
        </form>
      )}
    </section>
  );
}
