import type { ReactNode } from "react";
import { Notice } from "./Notice";
import "./AdminOnly.css";

/** What the server answers anyone but an administrator, said before they try. */
export const NOT_ADMIN_TEXT = "Esta acción requiere una cuenta de administrador.";

/**
 * Controls only an administrator may use. For other accounts every control
 * inside is disabled (a disabled fieldset) and the reason stands above them,
 * so no button is offered that the server would refuse.
 */
export function AdminOnly({
  allowed,
  children,
}: {
  allowed: boolean;
  children: ReactNode;
}) {
  return (
    <>
      {!allowed && <Notice kind="info">{NOT_ADMIN_TEXT}</Notice>}
      <fieldset className="tv-admin-only" disabled={!allowed}>
        {children}
      </fieldset>
    </>
  );
}
