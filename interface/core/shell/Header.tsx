import { ChevronDown, FileText } from "lucide-react";
import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type RefObject,
} from "react";
import { downloadAdminDocument } from "../api";
import { saveWithNotice } from "../files";
import { DownloadButton } from "../kit";
import { SECTIONS, type Section, type SectionId } from "./sections";

const MAIN = SECTIONS.filter((section) => !section.inMenu);
const MENU = SECTIONS.filter((section) => section.inMenu);

/** The label the "Más" button wears while `menu` holds the sections it opens. */
function moreLabel(menu: readonly Section[], active: SectionId): string {
  return menu.find((section) => section.id === active)?.label ?? "Más";
}

/**
 * How many of the main sections fit in the navigation row beside the "Más"
 * button; the rest fold into its menu. Widths come from an unseen copy of
 * the row, so the answer does not depend on what is folded now.
 */
function useFittingCount(
  nav: RefObject<HTMLElement | null>,
  ruler: RefObject<HTMLElement | null>,
  active: SectionId,
): number {
  const [fitting, setFitting] = useState(MAIN.length);
  useLayoutEffect(() => {
    const row = nav.current;
    const copy = ruler.current;
    if (!row || !copy) return;
    function fit() {
      const room = row!.clientWidth;
      // Nothing laid out (tests without a layout engine): show every section.
      if (room === 0) return setFitting(MAIN.length);
      const gap = parseFloat(getComputedStyle(row!).columnGap) || 0;
      const widths = new Map(
        [...copy!.children].map((item) => [
          (item as HTMLElement).dataset.label,
          (item as HTMLElement).getBoundingClientRect().width,
        ]),
      );
      const width = (label: string) => widths.get(label) ?? 0;
      for (let count = MAIN.length; count >= 0; count--) {
        const menu = [...MAIN.slice(count), ...MENU];
        const shown = MAIN.slice(0, count).reduce(
          (sum, section) => sum + width(`main:${section.label}`) + gap,
          0,
        );
        if (shown + width(`more:${moreLabel(menu, active)}`) <= room)
          return setFitting(count);
      }
      setFitting(0);
    }
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(fit);
    observer.observe(row);
    observer.observe(copy);
    return () => observer.disconnect();
  }, [nav, ruler, active]);
  return fitting;
}

function MoreMenu({
  menu,
  active,
  pendingReview,
  onChoose,
}: {
  menu: readonly Section[];
  active: SectionId;
  pendingReview: number;
  onChoose: (section: SectionId) => void;
}) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const listId = useId();
  const current = menu.find((section) => section.id === active);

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
          {menu.map((section) => (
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
                <PendingBadge
                  count={section.id === "requerimientos" ? pendingReview : 0}
                />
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
      <PendingBadge count={badge} />
    </button>
  );
}

// The name read aloud starts with the visible label and says what the figure counts.
function PendingBadge({ count }: { count: number }) {
  if (count <= 0) return null;
  return (
    <>
      <span className="tv-nav__badge" aria-hidden="true">
        {count}
      </span>
      <span className="tv-visually-hidden">
        , {count} pendientes de revisión
      </span>
    </>
  );
}

// An unseen copy of every label the row can show, for measuring only.
function NavRuler({ ruler }: { ruler: RefObject<HTMLDivElement | null> }) {
  return (
    <div className="tv-nav tv-nav--ruler" ref={ruler} aria-hidden="true">
      {MAIN.map((section) => (
        <span
          key={section.id}
          className="tv-nav__item"
          data-label={`main:${section.label}`}
        >
          {section.label}
          {section.id === "requerimientos" && (
            <span className="tv-nav__badge">999</span>
          )}
        </span>
      ))}
      {["Más", ...SECTIONS.map((section) => section.label)].map((label) => (
        <span key={label} className="tv-nav__item" data-label={`more:${label}`}>
          {label}
          <ChevronDown size={14} />
        </span>
      ))}
    </div>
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
  const nav = useRef<HTMLElement>(null);
  const ruler = useRef<HTMLDivElement>(null);
  const fitting = useFittingCount(nav, ruler, active);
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
        <nav className="tv-nav" aria-label="Navegación principal" ref={nav}>
          {MAIN.slice(0, fitting).map((section) => (
            <NavItem
              key={section.id}
              section={section}
              active={section.id === active}
              badge={section.id === "requerimientos" ? pendingReview : 0}
              onChoose={onChoose}
            />
          ))}
          <MoreMenu
            menu={[...MAIN.slice(fitting), ...MENU]}
            active={active}
            pendingReview={pendingReview}
            onChoose={onChoose}
          />
        </nav>
        <NavRuler ruler={ruler} />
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
