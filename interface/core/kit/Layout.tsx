import type { LucideIcon } from "lucide-react";
import { cloneElement, useId, type ReactElement, type ReactNode } from "react";

export function PageHeading({
  icon: Icon,
  title,
  subtitle,
  actions,
}: {
  icon?: LucideIcon;
  title: string;
  subtitle?: ReactNode;
  actions?: ReactNode;
}) {
  return (
    <header className="tv-page-heading">
      {Icon && (
        <span className="tv-page-heading__tile">
          <Icon size={22} aria-hidden="true" />
        </span>
      )}
      <div className="tv-page-heading__text">
        <h1 className="tv-page-heading__title">{title}</h1>
        {subtitle && <p className="tv-page-heading__subtitle">{subtitle}</p>}
      </div>
      {actions && <div className="tv-page-heading__actions">{actions}</div>}
    </header>
  );
}

export function Card({
  children,
  label,
}: {
  children: ReactNode;
  // Names the card as a region for assistive technology.
  label?: string;
}) {
  return (
    <section className="tv-card" aria-label={label}>
      {children}
    </section>
  );
}

interface ControlProps {
  id?: string;
  "aria-describedby"?: string;
}

/** A label above one control, tied to it, and an optional hint below. */
export function Field({
  label,
  hint,
  children,
}: {
  label: ReactNode;
  hint?: ReactNode;
  children: ReactElement<ControlProps>;
}) {
  const generated = useId();
  const id = children.props.id ?? generated;
  const hintId = hint ? `${id}-hint` : undefined;
  return (
    <div className="tv-field">
      <label className="tv-field__label" htmlFor={id}>
        {label}
      </label>
      {cloneElement(children, { id, "aria-describedby": hintId })}
      {hint && (
        <p id={hintId} className="tv-field__hint">
          {hint}
        </p>
      )}
    </div>
  );
}
