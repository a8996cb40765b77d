import { useId, useState, type ReactNode } from "react";
import { registerCandidate } from "../core/api";
import type { Id, Snapshot } from "../core/contract";
import { Button, Modal, Notice, showToast } from "../core/kit";
import { useChange } from "../core/snapshot";
import { parseListText } from "../core/text";
import { EMAIL_REFUSED, emailAccepted } from "./email";
import { numberFromText } from "./forms";

interface Typed {
  positionId: Id;
  requirementId: Id;
  sourceId: Id;
  fullName: string;
  career: string;
  documentId: string;
  age: string;
  yearsWorked: string;
  originLocation: string;
  email: string;
  phone: string;
  university: string;
  specifications: string;
  workHistorySummary: string;
  interviewNotes: string;
}

/** The position's only open requirement, else none (""). */
export function defaultRequirement(snapshot: Snapshot, positionId: Id): Id {
  const open = snapshot.jobNeeds.filter(
    (need) => need.positionId === positionId && need.status === "Abierto",
  );
  return open.length === 1 ? open[0].id : "";
}

function initial(snapshot: Snapshot): Typed {
  const positionId = snapshot.positions[0]?.id ?? "";
  const source =
    snapshot.jobBoards.find((board) => board.active) ?? snapshot.jobBoards[0];
  return {
    positionId,
    requirementId: defaultRequirement(snapshot, positionId),
    sourceId: source?.id ?? "",
    fullName: "",
    career: "",
    documentId: "",
    age: "",
    yearsWorked: "",
    originLocation: "",
    email: "",
    phone: "",
    university: "",
    specifications: "",
    workHistorySummary: "",
    interviewNotes: "",
  };
}

function Labelled({
  label,
  hint,
  wide,
  children,
}: {
  label: string;
  hint?: ReactNode;
  wide?: boolean;
  children: (id: string, hintId: string | undefined) => ReactNode;
}) {
  const id = useId();
  const hintId = hint ? `${id}-hint` : undefined;
  return (
    <div className={`tv-cand-form__field${wide ? " tv-cand-form__field--wide" : ""}`}>
      <label htmlFor={id}>{label}</label>
      {children(id, hintId)}
      {hint && (
        <span id={hintId} className="tv-cand-form__problem">
          {hint}
        </span>
      )}
    </div>
  );
}

/** Registers an application typed by hand, without a CV. */
export function NewCandidateDialog({
  snapshot,
  onClose,
}: {
  snapshot: Snapshot;
  onClose: () => void;
}) {
  const [typed, setTyped] = useState(() => initial(snapshot));
  const [error, setError] = useState<string | null>(null);
  const { run, busy } = useChange(setError);
  const set = (name: keyof Typed) => (
    event: React.ChangeEvent<
      HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement
    >,
  ) => setTyped((old) => ({ ...old, [name]: event.target.value }));
  const emailOk = emailAccepted(typed.email);
  const openNeeds = snapshot.jobNeeds.filter(
    (need) => need.positionId === typed.positionId && need.status === "Abierto",
  );

  async function submit(event: React.FormEvent) {
    event.preventDefault();
    setError(null);
    if (!typed.fullName.trim() || !typed.career.trim()) {
      setError("Ingresa al menos el nombre completo y la carrera.");
      return;
    }
    if (!typed.positionId || !typed.sourceId) {
      setError("Elige el puesto y la fuente.");
      return;
    }
    const answer = await run(() =>
        registerCandidate({
          fullName: typed.fullName.trim(),
          career: typed.career.trim(),
          positionId: typed.positionId,
          sourceId: typed.sourceId,
          requirementId: typed.requirementId || null,
          age: numberFromText(typed.age),
          yearsWorked: numberFromText(typed.yearsWorked),
          originLocation: typed.originLocation.trim(),
          university: typed.university.trim(),
          workHistorySummary: typed.workHistorySummary.trim(),
          specifications: parseListText(typed.specifications),
          email: typed.email.trim(),
          phone: typed.phone.trim(),
          documentId: typed.documentId.trim(),
          interviewNotes: typed.interviewNotes.trim(),
        }),
      );
    if (!answer) return;
    showToast("Candidato registrado.", "ok");
    onClose();
  }

  const text = (name: keyof Typed) => (id: string, hintId?: string) => (
    <input
      id={id}
      value={typed[name]}
      aria-describedby={hintId}
      onChange={set(name)}
    />
  );
  const whole = (name: keyof Typed, min: number, max: number) => (id: string) => (
    <input
      id={id}
      type="number"
      inputMode="numeric"
      min={min}
      max={max}
      step={1}
      value={typed[name]}
      onChange={set(name)}
    />
  );

  return (
    <Modal
      title="Nuevo candidato (alta manual, sin CV)"
      width="56rem"
      dismissible={false}
      onClose={onClose}
    >
      <form className="tv-cand-form" onSubmit={submit}>
        {error && <Notice kind="error">{error}</Notice>}
        <div className="tv-cand-form__row">
          <Labelled label="Puesto *">
            {(id) => (
              <select
                id={id}
                value={typed.positionId}
                onChange={(event) => {
                  const positionId = event.target.value;
                  setTyped((old) => ({
                    ...old,
                    positionId,
                    requirementId: defaultRequirement(snapshot, positionId),
                  }));
                }}
              >
                {snapshot.positions.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.name} — {p.area}
                  </option>
                ))}
              </select>
            )}
          </Labelled>
          <Labelled label="Requerimiento">
            {(id) => (
              <select id={id} value={typed.requirementId} onChange={set("requirementId")}>
                <option value="">Sin requerimiento</option>
                {openNeeds.map((need) => (
                  <option key={need.id} value={need.id}>
                    {need.title} · {need.filledCount}/{need.vacancies} plazas
                  </option>
                ))}
              </select>
            )}
          </Labelled>
          <Labelled label="Fuente *">
            {(id) => (
              <select id={id} value={typed.sourceId} onChange={set("sourceId")}>
                {snapshot.jobBoards.map((board) => (
                  <option key={board.id} value={board.id}>
                    {board.name}
                  </option>
                ))}
              </select>
            )}
          </Labelled>
        </div>
        <div className="tv-cand-form__row">
          <Labelled label="Nombre completo *">{text("fullName")}</Labelled>
          <Labelled label="Carrera *">{text("career")}</Labelled>
        </div>
        <div className="tv-cand-form__row">
          <Labelled label="DNI">{text("documentId")}</Labelled>
          <Labelled label="Edad">{whole("age", 14, 100)}</Labelled>
          <Labelled label="Años de experiencia">
            {whole("yearsWorked", 0, 60)}
          </Labelled>
          <Labelled label="Procedencia">{text("originLocation")}</Labelled>
        </div>
        <div className="tv-cand-form__row">
          <Labelled label="Email" hint={emailOk ? undefined : EMAIL_REFUSED}>
            {(id, hintId) => (
              <input
                id={id}
                type="email"
                value={typed.email}
                aria-invalid={emailOk ? undefined : true}
                aria-describedby={hintId}
                ref={(node) => node?.setCustomValidity(emailOk ? "" : EMAIL_REFUSED)}
                onChange={set("email")}
              />
            )}
          </Labelled>
          <Labelled label="Teléfono">{text("phone")}</Labelled>
          <Labelled label="Universidad / Instituto">{text("university")}</Labelled>
        </div>
        <Labelled label="Especificaciones técnicas (separadas por coma)" wide>
          {(id) => (
            <input
              id={id}
              placeholder="Licencia A-IIb, Trabajo en altura, …"
              value={typed.specifications}
              onChange={set("specifications")}
            />
          )}
        </Labelled>
        <Labelled label="Experiencia previa" wide>
          {(id) => (
            <textarea
              id={id}
              rows={3}
              value={typed.workHistorySummary}
              onChange={set("workHistorySummary")}
            />
          )}
        </Labelled>
        <Labelled label="Notas de entrevista" wide>
          {(id) => (
            <textarea
              id={id}
              rows={2}
              value={typed.interviewNotes}
              onChange={set("interviewNotes")}
            />
          )}
        </Labelled>
        <div className="tv-cand-form__foot">
          <Button onClick={onClose}>Cancelar</Button>
          <Button type="submit" variant="primary" loading={busy}>
            Registrar candidato
          </Button>
        </div>
      </form>
    </Modal>
  );
}
