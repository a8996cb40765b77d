import { Fragment } from "react";
import { Modal } from "./Modal";
import "./KeyHint.css";

export interface KeyHelp {
  keys: readonly string[];
  short: string;
  long: string;
}

function Keys({ keys }: { keys: readonly string[] }) {
  return (
    <>
      {keys.map((key, i) => (
        <Fragment key={key}>
          {i > 0 && " / "}
          <kbd>{key}</kbd>
        </Fragment>
      ))}
    </>
  );
}

/** A screen's line of keyboard keys, each with what it does in a word or two. */
export function KeyHint({ id, items }: { id?: string; items: readonly KeyHelp[] }) {
  return (
    <p id={id} className="tv-key-hint">
      <span className="tv-key-hint__lead">Teclado:</span>
      {items.map((item, i) => (
        <span key={item.short} className="tv-key-hint__item">
          {i > 0 && " · "}
          <Keys keys={item.keys} /> {item.short}
        </span>
      ))}
    </p>
  );
}

/** Every key with what it does, in full. */
export function KeysDialog({
  items,
  note,
  onClose,
}: {
  items: readonly KeyHelp[];
  note?: string;
  onClose: () => void;
}) {
  return (
    <Modal title="Atajos de teclado" subtitle={note} onClose={onClose}>
      <dl className="tv-keys">
        {items.map((item) => (
          <div key={item.short} className="tv-keys__row">
            <dt>
              <Keys keys={item.keys} />
            </dt>
            <dd>{item.long}</dd>
          </div>
        ))}
      </dl>
    </Modal>
  );
}
