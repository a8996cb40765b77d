import type { LucideIcon } from "lucide-react";
import { useId, useState, type ReactNode } from "react";
import { Notice, type NoticeKind } from "../core/kit";

/** A card with an icon square, a title, an optional subtitle and a rule. */
export function AdminCard({
  icon: Icon,
  title,
  subtitle,
  children,
}: {
  icon: LucideIcon;
  title: string;
  subtitle?: string;
  children: ReactNode;
}) {
  const id = useId();
  return (
    <section className="tv-admin-card" aria-labelledby={id}>
      <header className="tv-admin-card__head">
        <span className="tv-admin-card__icon">
          <Icon size={18} aria-hidden="true" />
        </span>
        <div>
          <h2 id={id} className="tv-admin-card__title">
            {title}
          </h2>
          {subtitle && <p className="tv-admin-card__subtitle">{subtitle}</p>}
        </div>
      </header>
      <div className="tv-admin-card__body">{children}</div>
    </section>
  );
}

export interface CardNotice {
  kind: NoticeKind;
  text: string;
}

/** One notice per card: a new action replaces it, the user may close it. */
export function useCardNotice() {
  const [notice, setNotice] = useState<CardNotice | null>(null);
  const view = notice && (
    <Notice kind={notice.kind} onDismiss={() => setNotice(null)}>
      {notice.text}
    </Notice>
  );
  return { notice, setNotice, view };
}

