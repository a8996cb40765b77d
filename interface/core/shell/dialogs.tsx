import {
  createContext,
  Fragment,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";

/** Draws one dialog; `close` takes it off the page. */
export type RenderDialog = (close: () => void) => ReactNode;

export interface Dialogs {
  /** Shows a dialog over the screen; answers the function that closes it. */
  open(render: RenderDialog): () => void;
}

interface Shown {
  id: number;
  render: RenderDialog;
  close: () => void;
}

const DialogsContext = createContext<Dialogs | null>(null);

export function useDialogs(): Dialogs {
  const dialogs = useContext(DialogsContext);
  if (!dialogs) throw new Error("useDialogs needs a DialogHost above it");
  return dialogs;
}

function focusable(element: Element | null): HTMLElement | null {
  return element instanceof HTMLElement ? element : null;
}

/**
 * Shows the dialogs screens open, inside the shell so they see what the
 * screens see. Closing one gives focus back to what had it at the opening.
 */
export function DialogHost({ children }: { children: ReactNode }) {
  const [shown, setShown] = useState<Shown[]>([]);
  const lastId = useRef(0);
  const refocus = useRef<HTMLElement | null>(null);

  const dialogs = useMemo<Dialogs>(
    () => ({
      open(render) {
        const id = ++lastId.current;
        const opener = focusable(document.activeElement);
        const close = () => {
          refocus.current = opener;
          setShown((list) => list.filter((dialog) => dialog.id !== id));
        };
        setShown((list) => [...list, { id, render, close }]);
        return close;
      },
    }),
    [],
  );

  // After the closed dialog left the page, whatever it did with focus.
  useEffect(() => {
    const opener = refocus.current;
    refocus.current = null;
    if (opener?.isConnected) opener.focus();
  }, [shown]);

  return (
    <DialogsContext value={dialogs}>
      {children}
      {shown.map((dialog) => (
        <Fragment key={dialog.id}>{dialog.render(dialog.close)}</Fragment>
      ))}
    </DialogsContext>
  );
}
