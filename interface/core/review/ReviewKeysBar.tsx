import { Fragment } from "react";
import { Modal } from "../kit";
import { REVIEW_KEYS, REVIEW_KEYS_NOTE } from "./keys";
import type { ReviewKeys } from "./useReviewKeys";
import "./ReviewKeysBar.css";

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

function KeysDialog({ onClose }: { onClose: () => void }) {
  return (
    <Modal title="Atajos de teclado" subtitle={REVIEW_KEYS_NOTE} onClose={onClose}>
      <dl className="tv-keys">
        {REVIEW_KEYS.map((item) => (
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

/**
 * A reviewing screen's hint line with the keys, what the last key did (with
 * its undo while it lasts), and the keys dialog that ? opens.
 */
export function ReviewKeysBar({ keys }: { keys: ReviewKeys }) {
  return (
    <div className="tv-key-bar">
      <p className="tv-key-hint">
        <span className="tv-key-hint__lead">Teclado:</span>
        {REVIEW_KEYS.map((item, i) => (
          <span key={item.short}>
            {i > 0 && " · "}
            <Keys keys={item.keys} /> {item.short}
          </span>
        ))}
      </p>
      <p className="tv-key-status" role="status">
        {keys.message}
        {keys.undoable && (
          <button
            type="button"
            className="tv-key-status__undo"
            onClick={() => void keys.undo()}
          >
            Deshacer (U)
          </button>
        )}
      </p>
      {keys.keysShown && <KeysDialog onClose={keys.hideKeys} />}
    </div>
  );
}
