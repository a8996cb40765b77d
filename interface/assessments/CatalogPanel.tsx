import { FileUp, Trash2, X } from "lucide-react";
import { useId, type FormEvent } from "react";
import type { CatalogTest, Id } from "../core/contract";
import { Button, DownloadButton, IconButton, Notice } from "../core/kit";
import { catalogueHeading, wholeNumberField } from "./rules";

export const CATEGORIES = [
  "Técnica Minera",
  "Psicolaboral",
  "Seguridad HSEC",
  "Operación / Maquinaria",
];

export const TARGET_AREAS = [
  "Operaciones Mina",
  "Perforación y Voladura",
  "Control Metalúrgico",
  "Seguridad HSEC",
  "Geología y Planeamiento",
  "Mantenimiento Mina",
  "Medio Ambiente y RR.CC.",
  "Logística y Campamento",
];

export interface ManualFields {
  name: string;
  category: string;
  targetArea: string;
  duration: string;
  passMark: string;
  items: string;
}

export const INITIAL_MANUAL_FIELDS: ManualFields = {
  name: "",
  category: CATEGORIES[0],
  targetArea: TARGET_AREAS[0],
  duration: "25",
  passMark: "78",
  items: [
    "Estabilidad operativa bajo presión en faena",
    "Cumplimiento estricto de normas HSEC y PETAR",
    "Dominio técnico del puesto minero",
    "Coordinación efectiva en guardia 14x7",
  ].join("\n"),
};

// Bounds of the manual form's numbers, and what an empty field sends.
export const DURATION = { min: 5, max: 180, empty: 25 };
export const PASS_MARK = { min: 40, max: 100, empty: 75 };

export function durationOf(fields: ManualFields): number | null {
  return wholeNumberField(
    fields.duration,
    DURATION.min,
    DURATION.max,
    DURATION.empty,
  );
}

export function passMarkOf(fields: ManualFields): number | null {
  return wholeNumberField(
    fields.passMark,
    PASS_MARK.min,
    PASS_MARK.max,
    PASS_MARK.empty,
  );
}

export function CatalogPanel({
  catalog,
  selectedTestId,
  customName,
  onCustomName,
  importing,
  onImport,
  error,
  status,
  onTemplate,
  onHandOut,
  onSelect,
  onDelete,
}: {
  catalog: readonly CatalogTest[];
  selectedTestId: Id;
  customName: string;
  onCustomName: (name: string) => void;
  importing: boolean;
  onImport: () => void;
  error: string | null;
  status: string | null;
  onTemplate: () => Promise<void>;
  onHandOut: (test: CatalogTest) => Promise<void>;
  onSelect: (id: Id) => void;
  onDelete: (test: CatalogTest) => void;
}) {
  const nameId = useId();
  return (
    <section className="tv-as-catalog" aria-labelledby="tests-catalog">
      <div className="tv-as-screen-head__row">
        <div>
          <h2 id="tests-catalog" className="tv-as-card-title">
            {catalogueHeading(catalog.length)}
          </h2>
          <p className="tv-as-muted tv-as-small">
            Sube tu prueba en Excel (.xlsx, .xls o .csv) para registrarla por
            su nombre, descargarla lista para entregar o evaluarla cuando esté
            resuelta.
          </p>
        </div>
        <DownloadButton
          label="Formato Base Excel (.xlsx)"
          onDownload={onTemplate}
        />
      </div>
      <div className="tv-as-catalog__import">
        <div className="tv-field tv-as-catalog__name">
          <label className="tv-field__label" htmlFor={nameId}>
            Nombre de la prueba (opcional — si lo dejas vacío se lee directo
            del Excel)
          </label>
          <input
            id={nameId}
            type="text"
            value={customName}
            placeholder="Ej: Evaluación Técnica Perforación / Seguridad HSEC"
            onChange={(e) => onCustomName(e.target.value)}
          />
        </div>
        <Button
          variant="primary"
          icon={FileUp}
          loading={importing}
          onClick={onImport}
        >
          {importing
            ? "Registrando Excel..."
            : "Subir Prueba en Excel (.xlsx / .xls / .csv)"}
        </Button>
      </div>
      {error && (
        <Notice kind="error">{error}</Notice>
      )}
      {status && (
        <Notice kind="success">{status}</Notice>
      )}
      {catalog.length === 0 ? (
        <div className="tv-as-dashed-note">
          <p className="tv-as-semibold">Base de datos de pruebas en blanco</p>
          <p>
            Aún no hay pruebas cargadas. Sube un archivo Excel arriba (o un
            Excel resuelto abajo) y la base de datos se llenará
            automáticamente con el nombre de cada prueba.
          </p>
        </div>
      ) : (
        <ul className="tv-as-catalog__list" aria-label="Pruebas registradas">
          {catalog.map((test) => {
            const selected = test.id === selectedTestId;
            return (
              <li
                key={test.id}
                className={`tv-as-catalog__row${selected ? " tv-as-catalog__row--selected" : ""}`}
              >
                <div className="tv-as-catalog__text">
                  <p className="tv-as-small tv-as-catalog__meta">
                    <strong className="tv-as-accent-text">{test.category}</strong>
                    {" · "}
                    {test.targetArea}
                    {" · "}
                    {test.questions.length} ítems
                    {test.sourceFileName && (
                      <> · Archivo: {test.sourceFileName}</>
                    )}
                  </p>
                  <p className="tv-as-semibold">{test.name}</p>
                </div>
                <div className="tv-as-catalog__actions">
                  <DownloadButton
                    label="Entregar Excel (.xlsx)"
                    onDownload={() => onHandOut(test)}
                  />
                  <Button
                    size="sm"
                    variant={selected ? "primary" : "secondary"}
                    aria-pressed={selected}
                    onClick={() => onSelect(test.id)}
                  >
                    {selected ? "Seleccionada" : "Seleccionar"}
                  </Button>
                  <IconButton
                    icon={Trash2}
                    label={`Eliminar prueba ${test.name}`}
                    onClick={() => onDelete(test)}
                  />
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

export function ManualTestForm({
  fields,
  onChange,
  busy,
  error,
  onSubmit,
  onClose,
}: {
  fields: ManualFields;
  onChange: (fields: ManualFields) => void;
  busy: boolean;
  error: string | null;
  onSubmit: () => void;
  onClose: () => void;
}) {
  const ids = useId();
  const set = (member: keyof ManualFields) => (value: string) =>
    onChange({ ...fields, [member]: value });
  const durationBad = durationOf(fields) === null;
  const passMarkBad = passMarkOf(fields) === null;

  function submit(event: FormEvent) {
    event.preventDefault();
    // Out of bounds or a fraction: the field says so and nothing is sent.
    if (durationBad || passMarkBad) return;
    onSubmit();
  }

  return (
    <form
      className="tv-as-manual"
      aria-labelledby={`${ids}-title`}
      noValidate
      onSubmit={submit}
    >
      <div className="tv-as-screen-head__row">
        <h3 id={`${ids}-title`} className="tv-as-card-title">
          Crear Prueba Manualmente
        </h3>
        <IconButton
          icon={X}
          label="Cerrar formulario de nueva prueba"
          onClick={onClose}
        />
      </div>
      <div className="tv-as-manual__grid">
        <div className="tv-field tv-as-manual__wide">
          <label className="tv-field__label" htmlFor={`${ids}-name`}>
            Nombre de la prueba
          </label>
          <input
            id={`${ids}-name`}
            type="text"
            value={fields.name}
            placeholder="Ej. Evaluación Técnica Perforación Jumbo / HSEC"
            onChange={(e) => set("name")(e.target.value)}
          />
        </div>
        <div className="tv-field">
          <label className="tv-field__label" htmlFor={`${ids}-category`}>
            Categoría
          </label>
          <select
            id={`${ids}-category`}
            value={fields.category}
            onChange={(e) => set("category")(e.target.value)}
          >
            {CATEGORIES.map((c) => (
              <option key={c}>{c}</option>
            ))}
          </select>
        </div>
        <div className="tv-field">
          <label className="tv-field__label" htmlFor={`${ids}-area`}>
            Área objetivo
          </label>
          <select
            id={`${ids}-area`}
            value={fields.targetArea}
            onChange={(e) => set("targetArea")(e.target.value)}
          >
            {TARGET_AREAS.map((a) => (
              <option key={a}>{a}</option>
            ))}
          </select>
        </div>
        <div className="tv-field">
          <label className="tv-field__label" htmlFor={`${ids}-duration`}>
            Duración (min)
          </label>
          <input
            id={`${ids}-duration`}
            type="number"
            inputMode="numeric"
            min={DURATION.min}
            max={DURATION.max}
            step={1}
            value={fields.duration}
            aria-invalid={durationBad || undefined}
            onChange={(e) => set("duration")(e.target.value)}
          />
        </div>
        <div className="tv-field">
          <label className="tv-field__label" htmlFor={`${ids}-pass`}>
            Nota mínima aprobatoria
          </label>
          <input
            id={`${ids}-pass`}
            type="number"
            inputMode="numeric"
            min={PASS_MARK.min}
            max={PASS_MARK.max}
            step={1}
            value={fields.passMark}
            aria-invalid={passMarkBad || undefined}
            onChange={(e) => set("passMark")(e.target.value)}
          />
        </div>
        <div className="tv-field tv-as-manual__wide">
          <label className="tv-field__label" htmlFor={`${ids}-items`}>
            Ítems o preguntas (uno por línea)
          </label>
          <textarea
            id={`${ids}-items`}
            rows={3}
            value={fields.items}
            onChange={(e) => set("items")(e.target.value)}
          />
        </div>
      </div>
      {error && <Notice kind="error">{error}</Notice>}
      <div>
        <Button type="submit" variant="primary" loading={busy}>
          {busy ? "Guardando Prueba..." : "Guardar Nueva Prueba"}
        </Button>
      </div>
    </form>
  );
}
