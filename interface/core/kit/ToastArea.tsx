import { CircleAlert, CircleCheck, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { IconButton } from "./Button";
import { attachToastSink, TOAST_LIFETIME_MS, type Toast } from "./toast";
import "./ToastArea.css";

/** Shows the toasts of showToast; without it on the page they go nowhere. */
export function ToastArea() {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());

  const remove = useCallback((id: number) => {
    clearTimeout(timers.current.get(id));
    timers.current.delete(id);
    setToasts((shown) => shown.filter((toast) => toast.id !== id));
  }, []);

  useEffect(() => {
    const pending = timers.current;
    const detach = attachToastSink((toast) => {
      setToasts((shown) => [...shown, toast]);
      pending.set(
        toast.id,
        setTimeout(() => remove(toast.id), TOAST_LIFETIME_MS[toast.kind]),
      );
    });
    return () => {
      detach();
      pending.forEach(clearTimeout);
      pending.clear();
    };
  }, [remove]);

  return (
    <div className="tv-toasts" aria-live="polite">
      {toasts.map((toast) => (
        <div
          key={toast.id}
          className={`tv-toast tv-toast--${toast.kind}`}
          role={toast.kind === "error" ? "alert" : "status"}
        >
          {toast.kind === "ok" ? (
            <CircleCheck
              className="tv-toast__symbol"
              size={18}
              aria-hidden="true"
            />
          ) : (
            <CircleAlert
              className="tv-toast__symbol"
              size={18}
              aria-hidden="true"
            />
          )}
          <p className="tv-toast__text">
            {toast.text}
            {toast.action && (
              <button
                type="button"
                className="tv-toast__action"
                onClick={toast.action.run}
              >
                {toast.action.label}
              </button>
            )}
          </p>
          <IconButton
            icon={X}
            label="Cerrar"
            onClick={() => remove(toast.id)}
          />
        </div>
      ))}
    </div>
  );
}
