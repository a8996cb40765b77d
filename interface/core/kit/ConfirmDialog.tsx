import type { ReactNode } from "react";
import { Button } from "./Button";
import { Modal } from "./Modal";
import { Notice } from "./Notice";

/** Closing the dialog in any way counts as cancel. */
export function ConfirmDialog({
  title,
  message,
  confirmLabel = "Confirmar",
  danger = false,
  busy = false,
  error,
  onConfirm,
  onCancel,
}: {
  title: string;
  message: ReactNode;
  confirmLabel?: string;
  danger?: boolean;
  busy?: boolean;
  error?: string | null;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <Modal
      title={title}
      width="28rem"
      onClose={() => {
        if (!busy) onCancel();
      }}
      footer={
        <>
          <Button disabled={busy} onClick={onCancel}>
            Cancelar
          </Button>
          <Button
            variant={danger ? "danger" : "primary"}
            loading={busy}
            onClick={onConfirm}
          >
            {confirmLabel}
          </Button>
        </>
      }
    >
      <div className="tv-confirm">
        <div className="tv-confirm__message">{message}</div>
        {error && <Notice kind="error">{error}</Notice>}
      </div>
    </Modal>
  );
}
