import { useId, useState, type ReactNode } from "react";
import { Button } from "./Button";
import { Modal } from "./Modal";
import { Notice } from "./Notice";

/**
 * Asks for an irreversible action that takes effect for everyone: its
 * button is enabled only while the field holds exactly `word` (same case, no
 * surrounding spaces). Escape and clicks beside the box leave a typed word
 * alone; Enter in the field confirms once it is allowed.
 */
export function WordConfirmDialog({
  title,
  word,
  confirmLabel,
  busyLabel,
  busy,
  error,
  danger = false,
  children,
  onConfirm,
  onCancel,
}: {
  title: string;
  word: string;
  confirmLabel: string;
  busyLabel: string;
  busy: boolean;
  error?: string | null;
  danger?: boolean;
  children: ReactNode;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const id = useId();
  const [typed, setTyped] = useState("");
  const allowed = typed === word && !busy;
  return (
    <Modal
      title={title}
      // While the action runs nothing closes the box, its cross neither:
      // the outcome is shown in it.
      onClose={() => {
        if (!busy) onCancel();
      }}
      dismissible={false}
      footer={
        <>
          <Button onClick={onCancel} disabled={busy}>
            Cancelar
          </Button>
          <Button
            variant={danger ? "danger" : "primary"}
            disabled={!allowed}
            loading={busy}
            onClick={onConfirm}
          >
            {busy ? busyLabel : confirmLabel}
          </Button>
        </>
      }
    >
      {children}
      <div className="tv-field">
        <label className="tv-field__label" htmlFor={id}>
          Escribe {word} para confirmar
        </label>
        <input
          id={id}
          className="tv-input"
          placeholder={word}
          autoComplete="off"
          autoFocus
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && allowed) onConfirm();
          }}
        />
      </div>
      {error && <Notice kind="error">{error}</Notice>}
    </Modal>
  );
}
