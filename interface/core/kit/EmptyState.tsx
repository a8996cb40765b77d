import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import "./EmptyState.css";

export function EmptyState({
  icon: Icon,
  title,
  description,
  action,
}: {
  icon?: LucideIcon;
  title: string;
  description?: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className="tv-empty">
      {Icon && (
        <span className="tv-empty__symbol">
          <Icon size={24} aria-hidden="true" />
        </span>
      )}
      <p className="tv-empty__title">{title}</p>
      {description && <p className="tv-empty__description">{description}</p>}
      {action && <div className="tv-empty__action">{action}</div>}
    </div>
  );
}
