import { Users } from "lucide-react";
import {
  memo,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import type { Id } from "../core/contract";
import {
  BOX_HEIGHT,
  BOX_WIDTH,
  chartNeighbours,
  layoutChart,
  type ChartBox,
} from "./chartLayout";
import type { OrgTree } from "./tree";

/**
 * Brings the selected box (the root while none is) into the middle of the
 * drawing's window when it opens and whenever the selection moves out of
 * sight; only the drawing scrolls, never the page.
 */
function useKeepInView(
  scroller: React.RefObject<HTMLDivElement | null>,
  layout: ReturnType<typeof layoutChart>,
  selectedId: Id | null,
) {
  useLayoutEffect(() => {
    const view = scroller.current;
    const box =
      layout.boxes.find((b) => b.node.position.id === selectedId) ??
      layout.boxes[0];
    if (!view || !box) return;
    const seen =
      box.x >= view.scrollLeft &&
      box.x + BOX_WIDTH <= view.scrollLeft + view.clientWidth &&
      box.y >= view.scrollTop &&
      box.y + BOX_HEIGHT <= view.scrollTop + view.clientHeight;
    if (seen) return;
    view.scrollLeft = Math.max(0, box.x + BOX_WIDTH / 2 - view.clientWidth / 2);
    view.scrollTop = Math.max(0, box.y + BOX_HEIGHT / 2 - view.clientHeight / 2);
  }, [scroller, layout, selectedId]);
}

const ARROWS = {
  ArrowUp: "up",
  ArrowDown: "down",
  ArrowLeft: "left",
  ArrowRight: "right",
} as const;

/**
 * The tree drawn top-down. One box takes Tab at a time; arrow keys move
 * between boxes, + and − open and fold, and dragging the background pans.
 */
export function OrgChartView({
  tree,
  collapsed,
  selectedId,
  onToggle,
  onSelect,
}: {
  tree: OrgTree;
  collapsed: ReadonlySet<Id>;
  selectedId: Id | null;
  onToggle: (id: Id) => void;
  onSelect: (id: Id) => void;
}) {
  const layout = useMemo(() => layoutChart(tree, collapsed), [tree, collapsed]);
  const moves = useMemo(() => chartNeighbours(layout), [layout]);
  const [focusId, setFocusId] = useState<Id | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const hintId = useId();
  const boxes = useRef(new Map<Id, HTMLButtonElement>());

  // The box that takes Tab: the one last focused, else the selected, else the first.
  const tabId =
    (focusId && moves.has(focusId) && focusId) ||
    (selectedId && moves.has(selectedId) && selectedId) ||
    layout.boxes[0]?.node.position.id;

  // Handlers keep their identity, so moving focus redraws two boxes, not all.
  const latest = useRef({ moves, collapsed, layout, onToggle });
  latest.current = { moves, collapsed, layout, onToggle };

  const focusBox = useCallback((id: Id | undefined) => {
    if (!id) return;
    setFocusId(id);
    const element = boxes.current.get(id);
    element?.focus();
    element?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, []);

  const onKeyDown = useCallback(
    (event: React.KeyboardEvent, box: ChartBox) => {
      const { moves, collapsed, layout, onToggle } = latest.current;
      const id = box.node.position.id;
      const way = ARROWS[event.key as keyof typeof ARROWS];
      if (way) {
        event.preventDefault();
        focusBox(moves.get(id)?.[way]);
      } else if (box.toggle && (event.key === "+" || event.key === "-")) {
        const open = !collapsed.has(id);
        if (open === (event.key === "-")) onToggle(id);
        event.preventDefault();
      } else if (event.key === "Home") {
        event.preventDefault();
        focusBox(layout.boxes[0]?.node.position.id);
      }
    },
    [focusBox],
  );

  const register = useCallback((id: Id, element: HTMLButtonElement | null) => {
    if (element) boxes.current.set(id, element);
    else boxes.current.delete(id);
  }, []);

  usePan(scroller);
  useKeepInView(scroller, layout, selectedId);

  // A box that a fold took away hands focus to its visible superior.
  useEffect(() => {
    if (focusId && !moves.has(focusId)) setFocusId(null);
  }, [focusId, moves]);

  return (
    <div className="tv-org-chart">
      <p id={hintId} className="tv-org-hint">
        Flechas: moverse entre puestos · + / −: desplegar o plegar · arrastra
        para desplazar el dibujo
      </p>
      <div
        ref={scroller}
        className="tv-org-chart__scroller"
        role="group"
        aria-label="Organigrama dibujado"
      >
        <div
          className="tv-org-chart__canvas"
          style={{ width: layout.width, height: layout.height }}
        >
          <svg
            className="tv-org-chart__lines"
            width={layout.width}
            height={layout.height}
            aria-hidden="true"
          >
            {layout.connectors.map((d, i) => (
              <path key={i} d={d} />
            ))}
          </svg>
          {layout.boxes.map((box) => (
            <ChartBoxView
              key={box.node.position.id}
              box={box}
              selected={box.node.position.id === selectedId}
              tabbable={box.node.position.id === tabId}
              describedBy={hintId}
              register={register}
              onFocus={setFocusId}
              onKeyDown={onKeyDown}
              onSelect={onSelect}
              onToggle={onToggle}
            />
          ))}
        </div>
      </div>
    </div>
  );
}

const ChartBoxView = memo(function ChartBoxView({
  box,
  selected,
  tabbable,
  describedBy,
  register,
  onFocus,
  onKeyDown,
  onSelect,
  onToggle,
}: {
  box: ChartBox;
  selected: boolean;
  tabbable: boolean;
  describedBy: string;
  register: (id: Id, element: HTMLButtonElement | null) => void;
  onFocus: (id: Id) => void;
  onKeyDown: (event: React.KeyboardEvent, box: ChartBox) => void;
  onSelect: (id: Id) => void;
  onToggle: (id: Id) => void;
}) {
  const p = box.node.position;
  const open = p.openRequirementsCount ?? 0;
  const expanded = box.toggle === "−";
  return (
    <div
      className={`tv-org-box${selected ? " tv-org-box--selected" : ""}`}
      style={{ left: box.x, top: box.y, width: BOX_WIDTH, height: BOX_HEIGHT }}
      data-position-id={p.id}
    >
      <button
        ref={(element) => register(p.id, element)}
        type="button"
        className="tv-org-box__main"
        tabIndex={tabbable ? 0 : -1}
        aria-pressed={selected}
        aria-expanded={box.toggle ? expanded : undefined}
        aria-describedby={describedBy}
        onFocus={() => onFocus(p.id)}
        onKeyDown={(event) => onKeyDown(event, box)}
        onClick={() => onSelect(p.id)}
      >
        <span className="tv-org-box__name">{p.name}</span>
        <span className="tv-org-box__area">{p.area}</span>
      </button>
      <span className="tv-org-box__foot">
        <span
          className={open > 0 ? "tv-org-box__req--open" : "tv-org-box__req"}
          title="Requerimientos abiertos"
        >
          {open} req.
        </span>
        <span title="Candidatos" className="tv-org-box__people">
          <Users size={12} aria-hidden="true" />
          {p.candidatesCount ?? 0}
        </span>
        {box.toggle && (
          <button
            type="button"
            className="tv-org-box__toggle"
            tabIndex={-1}
            title={expanded ? "Ocultar subordinados" : "Mostrar subordinados"}
            aria-label={`${expanded ? "Ocultar" : "Mostrar"} subordinados de ${p.name}`}
            onClick={() => onToggle(p.id)}
          >
            {box.toggle}
          </button>
        )}
      </span>
    </div>
  );
});

/** Dragging the background with the pointer scrolls the drawing. */
function usePan(scroller: React.RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    let start: { x: number; y: number; left: number; top: number } | null = null;
    const down = (event: PointerEvent) => {
      if ((event.target as Element).closest("button")) return;
      start = {
        x: event.clientX,
        y: event.clientY,
        left: element.scrollLeft,
        top: element.scrollTop,
      };
      element.setPointerCapture(event.pointerId);
      element.classList.add("tv-org-chart__scroller--panning");
    };
    const move = (event: PointerEvent) => {
      if (!start) return;
      element.scrollLeft = start.left - (event.clientX - start.x);
      element.scrollTop = start.top - (event.clientY - start.y);
    };
    const up = () => {
      start = null;
      element.classList.remove("tv-org-chart__scroller--panning");
    };
    element.addEventListener("pointerdown", down);
    element.addEventListener("pointermove", move);
    element.addEventListener("pointerup", up);
    element.addEventListener("pointercancel", up);
    return () => {
      element.removeEventListener("pointerdown", down);
      element.removeEventListener("pointermove", move);
      element.removeEventListener("pointerup", up);
      element.removeEventListener("pointercancel", up);
    };
  }, [scroller]);
}
