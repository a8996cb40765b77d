import type { LucideIcon } from "lucide-react";
import { cloneElement, useId, type ReactElement, type ReactNode } from "react";
import "./Layout.css";

/**
 * The screen's title, what it is for, and its actions at the right. The
 * working screens (tests, KPI, reports) title themselves in the text family.
 */
export function PageHeading({
  icon: Icon,
  title,
  subtitle,
  actions,
  font = "display",
  id,
}: {
  icon?: LucideIcon;
  title: string;
  subtitle?: ReactNode;
  actions?: ReactNode;
  font?: "display" | "text";
  /** The title's id, for a region it names. */
  id?: string;
}) {
  return (
    <header className="tv-page-heading">
      {Icon && (
        <span className="tv-page-heading__tile">
          <Icon size={22} aria-hidden="true" />
        </span>
      )}
      <div className="tv-page-heading__text">
        <h1
          id={id}
          className={`tv-page-heading__title${font === "text" ? " tv-page-heading__title--text" : ""}`}
        >
          {title}
        </h1>
        {subtitle && <p className="tv-page-heading__subtitle">{subtitle}</p>}
      </div>
      {actions && <div className="tv-page-heading__actions">{actions}</div>}
    </header>
  );
}

/**
 * A bordered region of a screen. With a `title` it carries its heading (which
 * names the region), a line on what it is for and its actions at the right;
 * without one, `label` names it. `className` lays out what it holds.
 */
export function Card({
  children,
  label,
  title,
  subtitle,
  actions,
  className,
}: {
  children?: ReactNode;
  label?: string;
  title?: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  className?: string;
}) {
  const headingId = useId();
  return (
    <section
      className={className ? `tv-card ${className}` : "tv-card"}
      aria-label={title ? undefined : label}
      aria-labelledby={title ? headingId : undefined}
    >
      {title && (
        <div className="tv-card__head">
          <div className="tv-card__heading">
            <h2 id={headingId} className="tv-card__title">
              {title}
            </h2>
            {subtitle && <p className="tv-card__subtitle">{subtitle}</p>}
          </div>
          {actions && <div className="tv-card__actions">{actions}</div>}
        </div>
      )}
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
