import {
  Folder,
  GitFork,
  ListTree,
  Network,
  Plus,
  Workflow,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Id, Position } from "../core/contract";
import {
  Badge,
  Button,
  Card,
  EmptyState,
  FigureTiles,
  Notice,
  PageHeading,
} from "../core/kit";
import type { ScreenProps } from "../core/shell";
import { useDialogs } from "../core/shell";
import { aiUnavailableReason } from "../core/aiStatus";
import { selectPositionsById } from "../core/snapshot";
import { OrgChartView } from "./OrgChartView";
import { OrgTreeView } from "./OrgTreeView";
import {
  DeletePositionDialog,
  MoveDialog,
  ReclassifyPositionDialog,
} from "./PositionDialogs";
import { PositionEditor } from "./PositionEditor";
import {
  allParents,
  buildOrgTree,
  orgSummary,
  positionPath,
  searchSet,
  visibleRows,
  type OrgTree,
} from "./tree";
import "./organisation.css";

const NOTICE_MS = 6000;

type View = "tree" | "chart";

function useNotice() {
  const [notice, setNotice] = useState<string | null>(null);
  const [stamp, setStamp] = useState(0);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice, stamp]);
  return {
    notice,
    show(text: string) {
      setNotice(text);
      setStamp((n) => n + 1);
    },
    dismiss: () => setNotice(null),
  };
}

const memoTree = new WeakMap<readonly Position[], OrgTree>();
function treeOf(positions: readonly Position[]): OrgTree {
  let tree = memoTree.get(positions);
  if (!tree) {
    tree = buildOrgTree(positions);
    memoTree.set(positions, tree);
  }
  return tree;
}

export function OrgChartScreen({ snapshot, navigate }: ScreenProps) {
  const dialogs = useDialogs();
  const positions = snapshot.positions;
  const byId = selectPositionsById(snapshot);
  const tree = treeOf(positions);
  const [view, setView] = useState<View>("tree");
  const [selectedId, setSelectedId] = useState<Id | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<Id>>(new Set());
  const [search, setSearch] = useState("");
  const { notice, show, dismiss } = useNotice();
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;

  const found = useMemo(
    () => searchSet(positions, byId, search),
    [positions, byId, search],
  );
  const rows = useMemo(
    () => visibleRows(tree, collapsed, found),
    [tree, collapsed, found],
  );
  const summary = useMemo(() => orgSummary(positions), [positions]);
  const selected = selectedId ? byId.get(selectedId) : undefined;

  const toggle = useCallback((id: Id) => {
    setCollapsed((set) => {
      const next = new Set(set);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  }, []);

  function openEditor(position: Position | null, parent: Position | null) {
    dialogs.open((close) => (
      <PositionEditor
        position={position}
        parent={parent}
        onClose={close}
        onDone={(text) => {
          close();
          show(text);
        }}
      />
    ));
  }

  function openOn(
    Dialog: typeof MoveDialog,
    position: Position,
    afterDone?: () => void,
  ) {
    dialogs.open((close) => (
      <Dialog
        position={position}
        onClose={close}
        onDone={(text) => {
          close();
          afterDone?.();
          show(text);
        }}
      />
    ));
  }

  // Stable for the rows, which redraw only when their own position changes.
  const opener = useRef(openEditor);
  opener.current = openEditor;
  const addUnder = useCallback((p: Position) => opener.current(null, p), []);
  const edit = useCallback((p: Position) => opener.current(p, null), []);

  return (
    <div className="tv-org">
      <PageHeading
        icon={Network}
        title="Organigrama"
        subtitle="Puestos de la empresa, su jerarquía y la carpeta donde se guardan sus CV."
        actions={
          <>
            <div className="tv-org-switch" role="group" aria-label="Vista">
              <button
                type="button"
                aria-pressed={view === "tree"}
                onClick={() => setView("tree")}
              >
                <ListTree size={16} aria-hidden="true" /> Árbol
              </button>
              <button
                type="button"
                aria-pressed={view === "chart"}
                onClick={() => setView("chart")}
              >
                <Workflow size={16} aria-hidden="true" /> Gráfico
              </button>
            </div>
            <Button
              variant="primary"
              icon={Plus}
              onClick={() => openEditor(null, null)}
            >
              Puesto raíz
            </Button>
          </>
        }
      />
      {notice && (
        <Notice kind="success" onDismiss={dismiss}>
          {notice}
        </Notice>
      )}
      <FigureTiles
        figures={[
          { label: "Puestos", value: summary.positions },
          { label: "Áreas", value: summary.areas },
          { label: "Requerimientos abiertos", value: summary.openRequirements },
          { label: "Candidatos", value: summary.candidates },
        ]}
      />
      <div className="tv-org-columns">
        <Card label="Puestos">
          {positions.length === 0 ? (
            <EmptyState
              icon={GitFork}
              title="Aún no hay puestos"
              description="Crea el primer puesto (por ejemplo, Gerencia General) y luego agrega sus subordinados."
              action={
                <Button variant="primary" onClick={() => openEditor(null, null)}>
                  Crear puesto raíz
                </Button>
              }
            />
          ) : view === "tree" ? (
            <OrgTreeView
              rows={rows}
              search={search}
              searching={found !== null}
              selectedId={selectedId}
              onSearch={setSearch}
              onExpandAll={() => setCollapsed(new Set())}
              onCollapseAll={() => setCollapsed(allParents(positions))}
              onToggle={toggle}
              onSelect={setSelectedId}
              onAddUnder={addUnder}
              onEdit={edit}
            />
          ) : (
            <OrgChartView
              tree={tree}
              collapsed={collapsed}
              selectedId={selectedId}
              onToggle={toggle}
              onSelect={setSelectedId}
            />
          )}
        </Card>
        <aside className="tv-org-detail" aria-label="Detalle del puesto">
          <Card>
            {selected ? (
              <PositionDetail
                aiReason={aiUnavailableReason(snapshot)}
                position={selected}
                path={positionPath(byId, selected.id)}
                directSubordinates={
                  tree.nodes.get(selected.id)?.children.length ?? 0
                }
                onAddUnder={() => openEditor(null, selected)}
                onEdit={() => openEditor(selected, null)}
                onMove={() => openOn(MoveDialog, selected)}
                onDelete={() =>
                  openOn(DeletePositionDialog, selected, () => {
                    if (selectedRef.current === selected.id) setSelectedId(null);
                  })
                }
                onRequirement={() =>
                  navigate("requerimientos", undefined, selected.id)
                }
                onReclassify={() => openOn(ReclassifyPositionDialog, selected)}
              />
            ) : (
              <EmptyState
                title="Selecciona un puesto"
                description="Haz clic en un puesto para ver su detalle y sus acciones."
              />
            )}
          </Card>
        </aside>
      </div>
    </div>
  );
}

function PositionDetail({
  position: p,
  path,
  directSubordinates,
  onAddUnder,
  onEdit,
  onMove,
  onDelete,
  onRequirement,
  onReclassify,
  aiReason,
}: {
  aiReason: string | null;
  position: Position;
  path: string;
  directSubordinates: number;
  onAddUnder: () => void;
  onEdit: () => void;
  onMove: () => void;
  onDelete: () => void;
  onRequirement: () => void;
  onReclassify: () => void;
}) {
  const facts: [string, string][] = [
    ["Descripción", p.description],
    ["Competencias clave", p.requiredSkills],
    ["Especificaciones técnicas", p.technicalSpecifications],
    ["Formación esperada", p.educationProfile],
    ["Años mínimos", String(p.minYearsExperience ?? 0)],
    ["Subordinados directos", String(directSubordinates)],
  ];
  const noApplications = (p.candidatesCount ?? 0) === 0;
  const cannotReclassify =
    aiReason ?? (noApplications ? "Este puesto no tiene postulaciones" : null);
  return (
    <div className="tv-org-detail__body">
      <p className="tv-org-detail__path">{path}</p>
      <h2 className="tv-org-detail__name">{p.name}</h2>
      <div className="tv-org-detail__labels">
        <Badge>{p.area}</Badge>
        <Badge tone="accent">{p.openRequirementsCount ?? 0} req. abiertos</Badge>
        <Badge tone="blue">{p.candidatesCount ?? 0} candidatos</Badge>
      </div>
      <p className="tv-org-detail__folder">
        <Folder size={14} aria-hidden="true" />
        <code>rrhh/{p.folderName}/&lt;fuente&gt;/</code>
      </p>
      <dl className="tv-org-detail__facts">
        {facts.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd className={value ? undefined : "tv-org-empty-value"}>
              {value || "—"}
            </dd>
          </div>
        ))}
      </dl>
      <div className="tv-org-detail__actions">
        <Button onClick={onAddUnder}>Subordinado</Button>
        <Button onClick={onEdit}>Editar</Button>
        <Button onClick={onMove}>Mover a…</Button>
        <Button variant="danger" onClick={onDelete}>
          Eliminar
        </Button>
        <span className="tv-org-detail__wide">
          <Button variant="primary" fullWidth onClick={onRequirement}>
            Crear requerimiento
          </Button>
        </span>
        <span
          className="tv-org-detail__wide"
          title={cannotReclassify ?? undefined}
        >
          <Button
            fullWidth
            disabled={cannotReclassify !== null}
            onClick={onReclassify}
          >
            Reclasificar puesto con IA
          </Button>
        </span>
        {aiReason && (
          <p className="tv-org-detail__wide tv-field__hint">{aiReason}</p>
        )}
      </div>
    </div>
  );
}
