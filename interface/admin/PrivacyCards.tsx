import { Download, FileLock2, Hourglass, Trash2 } from "lucide-react";
import { useCallback, useEffect, useId, useMemo, useState } from "react";
import {
  allowErasedCv,
  applyRetention,
  erasePerson,
  errorText,
  exportPerson,
  listErasedCvs,
  loadRetentionPreview,
  updateSettings,
} from "../core/api";
import type { ErasedCv, RetentionPreview } from "../core/contract";
import { saveWithNotice } from "../core/files";
import {
  AdminOnly,
  Button,
  DownloadButton,
  formatDateTime,
  Notice,
  showToast,
  Table,
  WordConfirmDialog,
  type TableColumn,
} from "../core/kit";
import type { ScreenProps } from "../core/shell";
import { useChange } from "../core/snapshot";
import { AdminCard, useCardNotice } from "./parts";
import { personsOf, retentionFromText, type PersonChoice } from "./rules";

function ErasePersonDialog({
  person,
  onClose,
}: {
  person: PersonChoice;
  onClose: (erased: boolean) => void;
}) {
  const [error, setError] = useState<string | null>(null);
  const erase = useChange(setError);

  async function confirm() {
    setError(null);
    const done = await erase.run(() => erasePerson(person.id, "ELIMINAR"));
    if (!done) return;
    showToast(`Se eliminaron los datos de ${person.fullName}.`, "ok");
    onClose(true);
  }

  return (
    <WordConfirmDialog
      title="Eliminar los datos de una persona"
      word="ELIMINAR"
      confirmLabel="Eliminar datos"
      busyLabel="Eliminando..."
      danger
      busy={erase.busy}
      error={error}
      onCancel={() => onClose(false)}
      onConfirm={() => void confirm()}
    >
      <p className="tv-admin-text">
        Persona: <strong>{person.fullName}</strong> ({person.applications}{" "}
        {person.applications === 1 ? "postulación" : "postulaciones"})
      </p>
      <div className="tv-admin-accent-box">
        Se eliminan su ficha, sus postulaciones, sus CV (también los archivos
        del servidor), sus pruebas, evaluaciones y conversaciones con la IA. La
        bitácora conserva qué se hizo y cuándo, sin sus datos. Si vuelve a
        llegar su CV, se rechaza hasta que un administrador lo permita. No se
        puede deshacer.
      </div>
    </WordConfirmDialog>
  );
}

/**
 * The CVs of erased people, which uploads and syncs refuse; an administrator
 * may let one back (the person sent it again, say).
 */
function ErasedCvList({ isAdmin, asked }: { isAdmin: boolean; asked: number }) {
  const [items, setItems] = useState<ErasedCv[]>([]);
  const [error, setError] = useState<string | null>(null);
  const allow = useChange(setError);
  const reload = useCallback(() => {
    if (!isAdmin) return;
    listErasedCvs()
      .then((list) => {
        setItems(list);
        setError(null);
      })
      .catch((failure) => setError(errorText(failure)));
  }, [isAdmin]);
  useEffect(reload, [reload, asked]);

  async function letBack(item: ErasedCv) {
    setError(null);
    if (await allow.run(() => allowErasedCv(item.sha256))) reload();
  }

  if (items.length === 0 && !error) return null;
  return (
    <div className="tv-admin-stack">
      <p className="tv-admin-strong">
        CV de personas eliminadas ({items.length}): se rechazan al subirlos o
        sincronizarlos.
      </p>
      {error && <Notice kind="error">{error}</Notice>}
      <ul className="tv-erased-cvs">
        {items.map((item) => (
          <li key={item.sha256}>
            <span className="tv-admin-mono" title={item.sha256}>
              {item.sha256.slice(0, 12)}…
            </span>{" "}
            eliminado el {formatDateTime(item.erasedAt)}{" "}
            <Button
              size="sm"
              disabled={allow.busy}
              aria-label={`Permitir volver a subir el CV ${item.sha256.slice(0, 12)}`}
              onClick={() => void letBack(item)}
            >
              Permitir volver a subir
            </Button>
          </li>
        ))}
      </ul>
    </div>
  );
}

/** An access request (export) and an erasure request, for one person. */
export function PersonalDataCard({
  snapshot,
  isAdmin,
}: ScreenProps & { isAdmin: boolean }) {
  const id = useId();
  const persons = useMemo(() => personsOf(snapshot.candidates), [snapshot.candidates]);
  const [chosenId, setChosenId] = useState("");
  const chosen = persons.find((p) => p.id === chosenId) ?? persons[0] ?? null;
  const [erasing, setErasing] = useState<PersonChoice | null>(null);
  const [erasures, setErasures] = useState(0);

  return (
    <AdminCard
      icon={FileLock2}
      title="Datos personales"
      subtitle="Responde a quien pide sus datos o pide que se eliminen."
    >
      <AdminOnly allowed={isAdmin}>
        {chosen ? (
          <>
            <div className="tv-field">
              <label className="tv-field__label" htmlFor={id}>
                Persona
              </label>
              <select
                id={id}
                className="tv-input"
                value={chosen.id}
                onChange={(event) => setChosenId(event.target.value)}
              >
                {persons.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.fullName} ({p.applications}{" "}
                    {p.applications === 1 ? "postulación" : "postulaciones"})
                  </option>
                ))}
              </select>
            </div>
            <div className="tv-admin-actions">
              <DownloadButton
                label="Exportar sus datos (.zip)"
                icon={Download}
                onDownload={() =>
                  saveWithNotice(
                    () => exportPerson(chosen.id),
                    `Datos_${chosen.fullName.trim().replace(/\s+/g, "_")}.zip`,
                  )
                }
              />
              <Button variant="danger" icon={Trash2} onClick={() => setErasing(chosen)}>
                Eliminar sus datos…
              </Button>
            </div>
          </>
        ) : (
          <p className="tv-admin-text">No hay personas registradas.</p>
        )}
        <ErasedCvList isAdmin={isAdmin} asked={erasures} />
      </AdminOnly>
      {erasing && (
        <ErasePersonDialog
          person={erasing}
          onClose={(erased) => {
            setErasing(null);
            if (erased) setErasures((n) => n + 1);
          }}
        />
      )}
    </AdminCard>
  );
}

function usePreview(enabled: boolean) {
  const [preview, setPreview] = useState<RetentionPreview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reload = useCallback(() => {
    if (!enabled) return;
    loadRetentionPreview()
      .then((answer) => {
        setPreview(answer);
        setError(null);
      })
      .catch((failure) => setError(errorText(failure)));
  }, [enabled]);
  useEffect(reload, [reload]);
  return { preview, error, reload };
}

const RETENTION_COLUMNS: readonly TableColumn[] = [
  { header: "Persona" },
  { header: "Postulaciones" },
  { header: "Última actividad" },
];

function RetentionList({ preview }: { preview: RetentionPreview }) {
  if (preview.retentionMonths === 0) {
    return (
      <p className="tv-admin-text">
        Sin plazo de conservación: los datos se guardan hasta que se eliminen a
        mano.
      </p>
    );
  }
  if (preview.persons.length === 0) {
    return (
      <p className="tv-admin-text">
        Nadie supera hoy el plazo de {preview.retentionMonths} meses.
      </p>
    );
  }
  return (
    <Table
      caption={
        <>
          Se eliminarían ahora ({preview.persons.length}): toda su actividad es
          anterior al {formatDateTime(preview.cutoff ?? "")} y ninguna postulación
          quedó aprobada ni contratada.
        </>
      }
      columns={RETENTION_COLUMNS}
      rows={preview.persons}
      rowKey={(p) => p.id}
      renderRow={(p) => (
        <tr>
          <td>{p.fullName}</td>
          <td>{p.applications}</td>
          <td className="tv-admin-mono">{formatDateTime(p.lastActivityAt)}</td>
        </tr>
      )}
    />
  );
}

/** The retention period, the people it takes now, and their erasure. */
export function RetentionCard({ isAdmin }: { isAdmin: boolean }) {
  const id = useId();
  const { preview, error, reload } = usePreview(isAdmin);
  const [typed, setTyped] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [applyError, setApplyError] = useState<string | null>(null);
  const card = useCardNotice();
  const save = useChange((text) => card.setNotice({ kind: "error", text }));
  const apply = useChange(setApplyError);
  const months = typed ?? String(preview?.retentionMonths ?? 0);

  async function saveMonths() {
    card.setNotice(null);
    const value = retentionFromText(months);
    if (value === null) {
      card.setNotice({
        kind: "error",
        text: "El plazo debe ser un número de meses de 0 a 120 (0 lo desactiva).",
      });
      return;
    }
    const done = await save.run(() => updateSettings({ retentionMonths: value }));
    if (!done) return;
    setTyped(null);
    card.setNotice({ kind: "success", text: "Plazo de conservación guardado." });
    reload();
  }

  async function erase() {
    if (!preview) return;
    setApplyError(null);
    const done = await apply.run(() => applyRetention(preview.digest, "ELIMINAR"));
    if (!done) return;
    setConfirming(false);
    showToast(`Se eliminaron los datos de ${done.erased} personas.`, "ok");
    reload();
  }

  return (
    <AdminCard
      icon={Hourglass}
      title="Conservación de datos"
      subtitle="Cuánto tiempo se guardan los datos de quien no fue seleccionado."
    >
      <AdminOnly allowed={isAdmin}>
        <div className="tv-field">
          <label className="tv-field__label" htmlFor={id}>
            Plazo de conservación (meses)
          </label>
          <input
            id={id}
            type="number"
            className="tv-input tv-admin-number"
            min={0}
            max={120}
            value={months}
            aria-describedby={`${id}-hint`}
            onChange={(event) => setTyped(event.target.value)}
          />
          <p id={`${id}-hint`} className="tv-field__hint">
            Pasado el plazo, se pueden eliminar las personas cuyas postulaciones
            fueron todas rechazadas o quedaron pendientes sin cambios. 0 lo
            desactiva.
          </p>
        </div>
        <div className="tv-admin-actions">
          <Button loading={save.busy} onClick={() => void saveMonths()}>
            Guardar plazo
          </Button>
        </div>
        {card.view}
        {error && <Notice kind="error">No se pudo calcular la lista: {error}</Notice>}
        {preview && <RetentionList preview={preview} />}
        {preview && preview.persons.length > 0 && (
          <div className="tv-admin-actions">
            <Button variant="danger" icon={Trash2} onClick={() => setConfirming(true)}>
              Eliminar a estas {preview.persons.length} personas…
            </Button>
          </div>
        )}
      </AdminOnly>
      {confirming && preview && (
        <WordConfirmDialog
          title="Eliminar por plazo de conservación"
          word="ELIMINAR"
          confirmLabel="Eliminar datos"
          busyLabel="Eliminando..."
          danger
          busy={apply.busy}
          error={applyError}
          onCancel={() => {
            setConfirming(false);
            setApplyError(null);
            reload();
          }}
          onConfirm={() => void erase()}
        >
          <p className="tv-admin-text">
            Se eliminan los datos de las {preview.persons.length} personas de la
            lista. Si la lista cambió mientras tanto, no se elimina a nadie y
            se muestra de nuevo.
          </p>
        </WordConfirmDialog>
      )}
    </AdminCard>
  );
}
