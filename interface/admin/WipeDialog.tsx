import { Trash2 } from "lucide-react";
import { useId, useState } from "react";
import { wipeData } from "../core/api";
import { Modal, NOT_ADMIN_TEXT, Notice, showToast, Spinner } from "../core/kit";
import type { WipeDialogProps } from "../core/shell";
import { useChange, useSnapshot } from "../core/snapshot";
import { wipeAllowed, wipeToast } from "./rules";

/**
 * Empties the server's business data for every user once "BORRAR" is
 * typed. The server refuses anyone but an administrator; the dialog says so
 * before anything is typed.
 */
export function WipeDialog({ onClose, onDone }: WipeDialogProps) {
  const id = useId();
  const isAdmin = useSnapshot().currentUser.isAdmin === true;
  const [typed, setTyped] = useState("");
  const [reloadDemo, setReloadDemo] = useState(false);
  const [error, setError] = useState<string | null>(
    isAdmin ? null : NOT_ADMIN_TEXT,
  );
  const { run, busy } = useChange(setError);
  const allowed = isAdmin && wipeAllowed(typed, busy);

  async function wipe() {
    if (!allowed) return;
    setError(null);
    const answer = await run(() => wipeData(reloadDemo, "BORRAR"));
    if (!answer) return;
    onDone();
    showToast(
      wipeToast(answer.counts ?? {}, answer.deletedFiles ?? 0, answer.demo === true),
      "ok",
    );
  }

  const close = busy ? () => undefined : onClose;
  return (
    <Modal
      title="Borrar todos los datos"
      subtitle="Atajo Ctrl + Alt + B. Solo para la versión de prueba."
      width="42rem"
      onClose={close}
      footer={
        <>
          <button
            type="button"
            className="tv-button tv-button--secondary tv-button--md"
            disabled={busy}
            onClick={onClose}
          >
            Cancelar
          </button>
          <button
            type="button"
            className="tv-wipe-button"
            disabled={!allowed}
            aria-busy={busy || undefined}
            onClick={() => void wipe()}
          >
            {busy ? (
              <>
                <Spinner size={16} /> Borrando…
              </>
            ) : (
              <>
                <Trash2 size={16} aria-hidden="true" /> Borrar todo
              </>
            )}
          </button>
        </>
      }
    >
      <Notice kind="warning">
        <strong>
          Se borran los datos de todos los usuarios del servidor, no solo los
          tuyos.
        </strong>{" "}
        No se puede deshacer.
      </Notice>
      <div className="tv-wipe-columns">
        <div>
          <h3 className="tv-wipe-heading">Se borra</h3>
          <ul className="tv-wipe-list">
            <li>Organigrama, requerimientos y fuentes</li>
            <li>Candidatos, personas y decisiones</li>
            <li>Todos los CV, incluidos los archivos guardados en el servidor</li>
            <li>Pruebas, criterios y conversaciones con la IA</li>
          </ul>
        </div>
        <div>
          <h3 className="tv-wipe-heading">Se conserva</h3>
          <ul className="tv-wipe-list">
            <li>Las cuentas de usuario</li>
            <li>La bitácora; el borrado queda registrado con tu nombre</li>
            <li>La configuración: modelo de IA y umbral</li>
            <li>
              Los CV de la carpeta de tu PC. Si vuelves a sincronizar, se suben
              de nuevo.
            </li>
          </ul>
        </div>
      </div>
      <label className="tv-admin-grey tv-wipe-demo">
        <input
          type="checkbox"
          checked={reloadDemo}
          disabled={busy || !isAdmin}
          onChange={(event) => setReloadDemo(event.target.checked)}
        />
        Después del borrado, cargar de nuevo los datos de demostración:
        organigrama, requerimientos, fuentes y criterios, sin candidatos.
      </label>
      <div className="tv-field">
        <label className="tv-field__label" htmlFor={id}>
          Para confirmar, escribe BORRAR
        </label>
        <input
          id={id}
          className="tv-input"
          placeholder="BORRAR"
          autoComplete="off"
          autoCorrect="off"
          spellCheck={false}
          autoFocus={isAdmin}
          disabled={busy || !isAdmin}
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void wipe();
          }}
        />
      </div>
      {error && <Notice kind="error">{error}</Notice>}
    </Modal>
  );
}
