import { GitMerge, Pencil } from "lucide-react";
import { useId, useState } from "react";
import { mergePersons, updatePerson } from "../core/api";
import type { Candidate, Snapshot } from "../core/contract";
import { showToast, useAsk } from "../core/kit";
import { selectCandidatesById, useChange } from "../core/snapshot";
import { EMAIL_REFUSED, emailAccepted } from "./email";
import {
  personFieldsOf,
  personPatchOf,
  possibleDuplicates,
  type PersonFields,
} from "./forms";
import { decisionTone } from "./status";
import { StatusLabel } from "./StatusLabel";

const orDash = (text: string | null | undefined) => text || "—";

function viewLines(c: Candidate): [string, string][] {
  return [
    ["DNI", orDash(c.documentId)],
    ["Email", orDash(c.email)],
    ["Teléfono", orDash(c.phone)],
    ["Edad", c.age !== null ? `${c.age} años` : "—"],
    ["Procedencia", orDash(c.originLocation)],
    ["Formación", orDash([c.career, c.university].filter(Boolean).join(" · "))],
    ["Experiencia", c.yearsWorked !== null ? `${c.yearsWorked} años` : "—"],
    ["Idiomas", orDash(c.languages.join(", "))],
    ["Licencias", orDash(c.licenses.join(", "))],
  ];
}

const EDIT_FIELDS: [keyof PersonFields, string][] = [
  ["firstNames", "Nombres"],
  ["lastNames", "Apellidos"],
  ["documentId", "DNI"],
  ["email", "Email"],
  ["phone", "Teléfono"],
  ["age", "Edad"],
  ["originLocation", "Procedencia"],
  ["yearsWorked", "Años de experiencia"],
  ["career", "Carrera"],
  ["university", "Universidad"],
  ["languages", "Idiomas (coma)"],
  ["licenses", "Licencias (coma)"],
];

function TextBox({
  name,
  label,
  fields,
  onChange,
  problem,
  wide = false,
}: {
  name: keyof PersonFields;
  label: string;
  fields: PersonFields;
  onChange: (name: keyof PersonFields, value: string) => void;
  problem?: string | null;
  wide?: boolean;
}) {
  const id = useId();
  return (
    <div className={`tv-person__field${wide ? " tv-person__field--wide" : ""}`}>
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        value={fields[name]}
        aria-invalid={problem ? true : undefined}
        aria-describedby={problem ? `${id}-problem` : undefined}
        onChange={(event) => onChange(name, event.target.value)}
      />
      {problem && (
        <span id={`${id}-problem`} className="tv-person__problem">
          {problem}
        </span>
      )}
    </div>
  );
}

function EditForm({
  fields,
  setField,
}: {
  fields: PersonFields;
  setField: (name: keyof PersonFields, value: string) => void;
}) {
  const historyId = useId();
  const emailProblem = emailAccepted(fields.email) ? null : EMAIL_REFUSED;
  return (
    <div className="tv-person__form">
      {EDIT_FIELDS.map(([name, label]) => (
        <TextBox
          key={name}
          name={name}
          label={label}
          fields={fields}
          onChange={setField}
          problem={name === "email" ? emailProblem : null}
        />
      ))}
      <TextBox
        name="specifications"
        label="Especificaciones (coma)"
        fields={fields}
        onChange={setField}
        wide
      />
      <div className="tv-person__field tv-person__field--wide">
        <label htmlFor={historyId}>Experiencia previa</label>
        <textarea
          id={historyId}
          rows={3}
          value={fields.workHistorySummary}
          onChange={(event) =>
            setField("workHistorySummary", event.target.value)
          }
        />
      </div>
    </div>
  );
}

function Duplicates({
  application,
  snapshot,
}: {
  application: Candidate;
  snapshot: Snapshot;
}) {
  const merge = useChange();
  const ask = useAsk();
  const byId = selectCandidatesById(snapshot);
  const matches = possibleDuplicates(application, byId, snapshot.candidates);

  async function join(other: Candidate) {
    const asked = `¿Unir a ${application.fullName} con ${other.fullName}? Las postulaciones quedarán en una sola persona.`;
    const sure = await ask.confirm({
      title: "Unir personas",
      message: asked,
      confirmLabel: "Unir",
    });
    if (!sure) return;
    const done = await merge.run(() =>
      mergePersons(application.personId, other.personId),
    );
    if (done) showToast("Personas unidas.", "ok");
  }

  return (
    <div className="tv-person__same" role="group" aria-label="Posible misma persona">
      {ask.dialog}
      <p className="tv-person__same-title">Posible misma persona:</p>
      {matches.map((other) => (
        <div key={other.id} className="tv-person__same-line">
          <span>
            {other.fullName} · {other.targetRoleTitle}
          </span>
          <button
            type="button"
            className="tv-cand-link"
            disabled={merge.busy}
            aria-label={`Unir con ${other.fullName} (${other.targetRoleTitle})`}
            onClick={() => join(other)}
          >
            <GitMerge size={14} aria-hidden="true" /> Unir
          </button>
        </div>
      ))}
    </div>
  );
}

/**
 * The person behind an application: shown, edited (for every application
 * of the person), merged with a possible duplicate.
 */
export function PersonPanel({
  application,
  snapshot,
}: {
  application: Candidate;
  snapshot: Snapshot;
}) {
  // The form belongs to one application: a different one starts afresh.
  const [shownId, setShownId] = useState(application.id);
  const [editing, setEditing] = useState(false);
  const [fields, setFields] = useState(() => personFieldsOf(application));
  if (shownId !== application.id) {
    setShownId(application.id);
    setEditing(false);
    setFields(personFieldsOf(application));
  }
  const save = useChange();
  const setField = (name: keyof PersonFields, value: string) =>
    setFields((old) => ({ ...old, [name]: value }));

  async function saveFields() {
    if (!emailAccepted(fields.email)) return;
    const done = await save.run(() =>
      updatePerson(application.personId, personPatchOf(fields)),
    );
    if (!done) return;
    setEditing(false);
    showToast("Datos de la persona actualizados.", "ok");
  }

  return (
    <div className="tv-person">
      <div className="tv-person__head">
        <h3 className="tv-cand-caps">Datos de la persona</h3>
        {editing ? (
          <span className="tv-person__links">
            <button
              type="button"
              className="tv-cand-link"
              disabled={save.busy}
              onClick={() => {
                setEditing(false);
                setFields(personFieldsOf(application));
              }}
            >
              Cancelar
            </button>
            <button
              type="button"
              className="tv-cand-link"
              disabled={save.busy}
              onClick={saveFields}
            >
              {save.busy ? "Guardando…" : "Guardar"}
            </button>
          </span>
        ) : (
          <button
            type="button"
            className="tv-cand-link"
            onClick={() => {
              setFields(personFieldsOf(application));
              setEditing(true);
            }}
          >
            <Pencil size={14} aria-hidden="true" /> Editar
          </button>
        )}
      </div>
      {editing ? (
        <EditForm fields={fields} setField={setField} />
      ) : (
        <dl className="tv-person__lines">
          {viewLines(application).map(([label, value]) => (
            <div key={label} className="tv-person__line">
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      )}
      {application.possibleSamePersonIds.length > 0 && (
        <Duplicates application={application} snapshot={snapshot} />
      )}
      {application.otherApplications.length > 0 && (
        <>
          <h4 className="tv-cand-caps">Otras postulaciones</h4>
          <ul className="tv-person__others">
            {application.otherApplications.map((other) => (
              <li key={other.candidateId}>
                <span>{other.positionName}</span>
                <StatusLabel tone={decisionTone(other.decision)}>
                  {other.decision}
                </StatusLabel>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}
