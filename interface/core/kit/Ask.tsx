import { useCallback, useId, useState, type ReactNode } from "react";
import { Button } from "./Button";
import { ConfirmDialog } from "./ConfirmDialog";
import { Modal } from "./Modal";

export interface ConfirmQuestion {
  title: string;
  message: ReactNode;
  confirmLabel?: string;
  danger?: boolean;
}

export interface PromptQuestion {
  title: string;
  label: string;
  confirmLabel?: string;
}

/** Asks for one line of text; closing the dialog in any way counts as cancel. */
export function PromptDialog({
  title,
  label,
  confirmLabel = "Aceptar",
  onAnswer,
  onCancel,
}: PromptQuestion & {
  onAnswer: (text: string) => void;
  onCancel: () => void;
}) {
  const id = useId();
  const [text, setText] = useState("");
  return (
    <Modal
      title={title}
      width="28rem"
      dismissible={text === ""}
      onClose={onCancel}
      footer={
        <>
          <Button onClick={onCancel}>Cancelar</Button>
          <Button
            variant="primary"
            type="submit"
            form={`${id}-form`}
          >
            {confirmLabel}
          </Button>
        </>
      }
    >
      <form
        id={`${id}-form`}
        className="tv-field"
        onSubmit={(event) => {
          event.preventDefault();
          onAnswer(text);
        }}
      >
        <label className="tv-field__label" htmlFor={id}>
          {label}
        </label>
        <input
          id={id}
          autoFocus
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
      </form>
    </Modal>
  );
}

type Asked =
  | { kind: "confirm"; question: ConfirmQuestion; answer: (yes: boolean) => void }
  | { kind: "prompt"; question: PromptQuestion; answer: (text: string | null) => void };

/**
 * The kit's confirmation and one-line question as promises, in place of the
 * browser's own boxes: `confirm` answers whether the user confirmed, `prompt`
 * the text typed or null on cancel. The caller draws `dialog` somewhere in
 * its tree.
 */
export function useAsk(): {
  dialog: ReactNode;
  confirm: (question: ConfirmQuestion) => Promise<boolean>;
  prompt: (question: PromptQuestion) => Promise<string | null>;
} {
  const [asked, setAsked] = useState<Asked | null>(null);
  const confirm = useCallback(
    (question: ConfirmQuestion) =>
      new Promise<boolean>((resolve) =>
        setAsked({
          kind: "confirm",
          question,
          answer: (yes) => {
            setAsked(null);
            resolve(yes);
          },
        }),
      ),
    [],
  );
  const prompt = useCallback(
    (question: PromptQuestion) =>
      new Promise<string | null>((resolve) =>
        setAsked({
          kind: "prompt",
          question,
          answer: (text) => {
            setAsked(null);
            resolve(text);
          },
        }),
      ),
    [],
  );
  let dialog: ReactNode = null;
  if (asked?.kind === "confirm") {
    const answer = asked.answer;
    dialog = (
      <ConfirmDialog
        {...asked.question}
        onConfirm={() => answer(true)}
        onCancel={() => answer(false)}
      />
    );
  } else if (asked?.kind === "prompt") {
    const answer = asked.answer;
    dialog = (
      <PromptDialog
        {...asked.question}
        onAnswer={(text) => answer(text)}
        onCancel={() => answer(null)}
      />
    );
  }
  return { dialog, confirm, prompt };
}
