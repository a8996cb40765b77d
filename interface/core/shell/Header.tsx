import { ChevronDown, FileText } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { downloadAdminDocument } from "../api";
import { saveWithNotice } from "../files";
import { DownloadButton } from "../kit";
import { SECTIONS, type Section, type SectionId } from "./sections";

const MAIN = SECTIONS.filter((section) => !section.inMenu);
const MENU = SECTIONS.filter((section) => section.inMenu);

function MoreMenu({
  active,
  onChoose,
}: {
  active: SectionId;
  onChoose: (section: SectionId) => void;
}) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const listId = useId();
  const current = MENU.find((section) => section.id === active);

  useEffect(() => {
    if (!open) return;
    function closeOutside(event: MouseEvent) {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    }
    function closeOnEscape(event: KeyboardEvent) {
      if (event.key === "Escape") setOpen(false);
    }
    document.addEventListener("mousedown", closeOutside);
    document.addEventListener("keydown", closeOnEscape);
    return () => {
      document.removeEventListener("mousedown", closeOutside);
      document.removeEventListener("keydown", closeOnEscape);
    };
  }, [open]);

  return (
    <div className="tv-more" ref={box}>
      <button
        type="button"
        className="tv-nav__item"
        aria-current={current ? "page" : undefined}
        aria-expanded={open}
        aria-controls={listId}
        onClick={() => setOpen(!open)}
      >
        {current?.label ?? "Más"}
        <ChevronDown size={14} aria-hidden="true" />
      </button>
      {open && (
        <ul id={listId} className="tv-more__list">
          {MENU.map((section) => (
            <li key={section.id}>
              <button
                type="button"
                className="tv-more__item"
                aria-current={section.id === active ? "page" : undefined}
                onClick={() => {
                  setOpen(false);
                  onChoose(section.id);
                }}
              >
                {section.label}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function NavItem({
  section,
  active,
  badge,
  onChoose,
}: {
  section: Section;
  active: boolean;
  badge: number;
  onChoose: (section: SectionId) => void;
}) {
  return (
    <button
      type="button"
      className="tv-nav__item"
      aria-current={active ? "page" : undefined}
      onClick={() => onChoose(section.id)}
    >
      {section.label}
      {/* The name read aloud starts with the visible label and says what the figure counts. */}
      {badge > 0 && (
        <>
          <span className="tv-nav__badge" aria-hidden="true">
            {badge}
          </span>
          <span className="tv-visually-hidden">
            , {badge} pendientes de revisión
          </span>
        </>
      )}
    </button>
  );
}

export function Header({
  companyName,
  active,
  pendingReview,
  onChoose,
}: {
  companyName: string;
  active: SectionId;
  pendingReview: number;
  onChoose: (section: SectionId) => void;
}) {
  return (
    <header className="tv-header tv-no-print">
      <div className="tv-header__row">
        <button
          type="button"
          className="tv-brand"
          onClick={() => onChoose("candidatos")}
        >
          <span className="tv-monogram" aria-hidden="true">
            TV
          </span>
          <span className="tv-brand__text">
            <span className="tv-brand__name">Trevanto</span>
            <span className="tv-brand__company">{companyName}</span>
          </span>
        </button>
        <nav className="tv-nav" aria-label="Navegación principal">
          {MAIN.map((section) => (
            <NavItem
              key={section.id}
              section={section}
              active={section.id === active}
              badge={section.id === "requerimientos" ? pendingReview : 0}
              onChoose={onChoose}
            />
          ))}
          <MoreMenu active={active} onChoose={onChoose} />
        </nav>
        <div className="tv-header__actions">
          <DownloadButton
            label="Informe Admin"
            variant="primary"
            icon={FileText}
            onDownload={() =>
              saveWithNotice(downloadAdminDocument, "Informe_Ejecutivo.doc")
            }
          />
        </div>
      </div>
    </header>
  );
}
