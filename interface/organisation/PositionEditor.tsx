import { Folder } from "lucide-react";
import { useId, useState } from "react";
import { createPosition, updatePosition } from "../core/api";
import type { Id, Position } from "../core/contract";
import { Button, Field, Modal, Notice } from "../core/kit";
import { useChange, useSnapshot } from "../core/snapshot";
import {
  areaSuggestions,
  formOf,
  positionBody,
  positionFolderName,
  type PositionForm,
} from "./positionForm";

/** Create a position (under `parent`, or as a root) or edit `position`. */
export function PositionEditor({
  position,
  parent,
  onClose,
  onDone,
}: {
  position: Position | null;
  parent: Position | null;
  onClose: () => void;
  onDone: (notice: string) => void;
}) {
  const snapshot = useSnapshot();
  const editing = position !== null;
  const [first] = useState<PositionForm>(() => formOf(position, parent));
  const [form, setForm] = useState<PositionForm>(first);
  const [folderByHand, setFolderByHand] = useState(editing);
  const [error, setError] = useState<string | null>(null);
  const change = useChange(setError);
  const listId = useId();

  const folder = folderByHand ? form.folder : positionFolderName(form.name);
  const shownFolder = positionFolderName(folder);
  const folderChanged = editing && shownFolder !== position.folderName;
  const set =
    (key: keyof PositionForm) =>
    (event: { target: { value: string } }) =>
      setForm((typed) => ({ ...typed, [key]: event.target.value }));

  async function save() {
    setError(null);
    const body = positionBody({ ...form, folder });
    if ("error" in body) {
      setError(body.error);
      return;
    }
    const answer = await change.run(() =>
      editing
        ? updatePosition(position.id, body.fields)
        : createPosition({ ...body.fields, parentId: parent?.id ?? null }),
    );
    if (answer) onDone(editing ? "Cambios guardados." : "Puesto creado.");
  }

  const title = editing
    ? `Editar puesto: ${position.name}`
    : parent
      ? "Nuevo subordinado"
      : "Nuevo puesto raíz";
  return (
    <Modal
      title={title}
      subtitle={!editing && parent ? `Dependerá de ${parent.name}` : undefined}
      width="42rem"
      // Once something was typed, only the buttons close: a stray press on
      // the veil or Escape would lose it.
      dismissible={form === first}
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
            loading={change.busy}
            onClick={() => void save()}
          >
            {editing ? "Guardar cambios" : "Crear puesto"}
          </Button>
        </>
      }
    >
      <div className="tv-org-form">
        <Field label="Nombre del puesto *">
          <input
            autoFocus
            value={form.name}
            placeholder="Ej.: Operador de Scoop"
            onChange={set("name")}
          />
        </Field>
        <Field label="Área *" hint="Elige una de la lista o escribe una nueva.">
          <input
            list={listId}
            value={form.area}
            placeholder="Ej.: Operaciones Mina"
            onChange={set("area")}
          />
        </Field>
        <datalist id={listId}>
          {areaSuggestions(snapshot.positions).map((area) => (
            <option key={area} value={area} />
          ))}
        </datalist>
        <Field
          label="Carpeta"
          hint={
            <>
              <Folder size={12} aria-hidden="true" /> Los CV se guardan en{" "}
              <code>rrhh/{shownFolder || "…"}/&lt;fuente&gt;/</code>
            </>
          }
        >
          <input
            className="tv-org-mono"
            value={folder}
            placeholder="se completa con el nombre"
            onChange={(event) => {
              setFolderByHand(true);
              setForm((typed) => ({ ...typed, folder: event.target.value }));
            }}
          />
        </Field>
        {folderChanged && (
          <Notice kind="warning">
            Cambiar la carpeta mueve en el servidor los CV ya guardados de este
            puesto. Si usas una carpeta local sincronizada, renómbrala también.
          </Notice>
        )}
        <Field label="Descripción">
          <textarea
            rows={2}
            value={form.description}
            placeholder="Propósito del puesto y responsabilidades principales"
            onChange={set("description")}
          />
        </Field>
        <Field label="Competencias clave">
          <textarea
            rows={2}
            value={form.requiredSkills}
            placeholder="Ej.: trabajo en equipo, liderazgo, cumplimiento de estándares de seguridad"
            onChange={set("requiredSkills")}
          />
        </Field>
        <Field label="Especificaciones técnicas">
          <textarea
            rows={2}
            value={form.technicalSpecifications}
            placeholder="Ej.: licencia A-IIIb, manejo de equipo de bajo perfil, certificación IPERC"
            onChange={set("technicalSpecifications")}
          />
        </Field>
        <div className="tv-org-form__pair">
          <Field label="Años mínimos de experiencia">
            <input
              type="number"
              min={0}
              max={60}
              value={form.minYears}
              onChange={set("minYears")}
            />
          </Field>
          <Field label="Formación esperada">
            <input
              value={form.educationProfile}
              placeholder="Ej.: Técnico en Mecánica de Equipo Pesado"
              onChange={set("educationProfile")}
            />
          </Field>
        </div>
        {error && <Notice kind="error">{error}</Notice>}
      </div>
    </Modal>
  );
}

export type EditorTarget =
  | { kind: "create"; parentId: Id | null }
  | { kind: "edit"; positionId: Id };
