import { Server } from "lucide-react";
import type { ReactNode } from "react";
import { useServerAddress } from "../useServerAddress";

export function AuthFrame({
  title,
  subtitle,
  children,
}: {
  title: string;
  subtitle: string;
  children: ReactNode;
}) {
  const address = useServerAddress();
  return (
    <main className="tv-auth">
      <div className="tv-auth__column">
        <div className="tv-auth__brand">
          <span className="tv-monogram tv-monogram--large" aria-hidden="true">
            TV
          </span>
          <p className="tv-auth__product">Trevanto</p>
          <p className="tv-auth__tagline">
            Reclutamiento y selección de personal
          </p>
        </div>
        <section className="tv-auth__card" aria-labelledby="tv-auth-title">
          <h1 id="tv-auth-title" className="tv-auth__title">
            {title}
          </h1>
          <p className="tv-auth__subtitle">{subtitle}</p>
          {children}
        </section>
        <p className="tv-auth__server">
          <Server size={14} aria-hidden="true" />
          Servidor: <code>{address}</code>
        </p>
      </div>
    </main>
  );
}

export function SwitchLine({
  question,
  action,
  onClick,
}: {
  question: string;
  action: string;
  onClick: () => void;
}) {
  return (
    <p className="tv-auth__switch">
      {question}{" "}
      <button type="button" className="tv-link" onClick={onClick}>
        {action}
      </button>
    </p>
  );
}
