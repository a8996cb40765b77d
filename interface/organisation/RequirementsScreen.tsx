import { ClipboardList, MessageSquare, Plus } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { updateRequirement } from "../core/api";
import type {
  Candidate,
  Decision,
  Id,
  JobNeed,
  RequirementStatus,
  Urgency,
} from "../core/contract";
import { Button, PageHeading, showToast, useAsk } from "../core/kit";
import { ReviewKeysBar, useReviewKeys } from "../core/review";
import type { ScreenProps } from "../core/shell";
import { useChange } from "../core/snapshot";
import {
  candidateDate,
  decisionTone,
  DecisionPanel,
  type DecisionPanelHandle,
  StatusLabel,
  verdictTone,
  type StatusTone,
} from "../candidates";
import {
  initialDraft,
  RequirementForm,
  type RequirementDraft,
} from "./RequirementForm";
import {
  ALL,
  initialFilters,
  requirementsShown,
  selectedApplication,
  trayOf,
  type StatusFilter,
  type TrayFilters,
} from "./tray";
import "./organisation.css";
import { percent } from "../core/text";

const STATUS_TONES: Record<RequirementStatus, StatusTone> = {
  Abierto: "warning",
  Cubierto: "success",
  Cancelado: "neutral",
};
const URGENCY_TONES: Record<Urgency, StatusTone> = {
  Urgente: "danger",
  Media: "warning",
  Planificada: "neutral",
};
function toneOf<T extends string>(
  table: Record<T, StatusTone>,
  value: string,
): StatusTone {
  return Object.hasOwn(table, value) ? table[value as T] : "neutral";
}

const STATUS_CHOICES: [StatusFilter, string][] = [
  ["Abierto", "Abiertos"],
  ["Cubierto", "Cubiertos"],
  ["Cancelado", "Cancelados"],
  [ALL, "Todos"],
];
const DECISION_CHOICES: [Decision | typeof ALL, string][] = [
  [ALL, "Toda decisión"],
  ["Pendiente de revisión", "Pendiente de revisión"],
  ["Aprobado", "Aprobado"],
  ["Rechazado", "Rechazado"],
  ["Contratado", "Contratado"],
];

export function RequirementsScreen({
  snapshot,
  initialCandidateId,
  initialPositionId,
}: ScreenProps) {
  // "Crear requerimiento" on a position of the chart arrives with that
  // position and no candidate: it asks for the form, filled in.
  const [formShown, setFormShown] = useState(
    initialPositionId !== null && initialCandidateId === null,
  );
  const [draft, setDraft] = useState<RequirementDraft>(() =>
    initialDraft(snapshot, initialPositionId),
  );
  const [status, setStatus] = useState<StatusFilter>("Abierto");
  const [filters, setFilters] = useState<TrayFilters>(() =>
    initialFilters(snapshot.candidates, initialCandidateId, initialPositionId),
  );
  const [selectedId, setSelectedId] = useState<Id | null>(initialCandidateId);

  // A later "Decidir en Selección" while the screen is open picks that one.
  useEffect(() => {
    if (initialCandidateId) setSelectedId(initialCandidateId);
  }, [initialCandidateId]);

  const tray = useMemo(
    () => trayOf(snapshot.candidates, filters),
    [snapshot.candidates, filters],
  );
  const shown = selectedApplication(snapshot.candidates, tray, selectedId);
  const requirements = requirementsShown(snapshot.jobNeeds, status);

  const trayBox = useRef<HTMLElement>(null);
  const panel = useRef<DecisionPanelHandle>(null);
  const keys = useReviewKeys({
    order: tray,
    shown,
    list: trayBox,
    select: setSelectedId,
    decide: async (_, decision) =>
      (await panel.current?.decide(decision)) ?? false,
    hire: () => panel.current?.openHire(),
    notes: () => panel.current?.focusNotes(),
  });

  function toggleForm() {
    if (!formShown) setDraft(initialDraft(snapshot, initialPositionId));
    setFormShown(!formShown);
  }

  return (
    <div className="tv-req">
      <PageHeading
        title="Requerimientos y Selección"
        subtitle="Abre requerimientos desde el organigrama, revisa la bandeja ordenada por aptitud de la IA y registra la decisión humana."
        actions={
          <Button variant="primary" icon={Plus} onClick={toggleForm}>
            Nuevo requerimiento
          </Button>
        }
      />
      <div className="tv-req-columns">
        <section className="tv-req-column" aria-labelledby="tv-req-list-title">
          <div className="tv-req-column__head">
            <h2 id="tv-req-list-title">
              <ClipboardList size={16} aria-hidden="true" /> Requerimientos
            </h2>
            <select
              aria-label="Estado de los requerimientos"
              value={status}
              onChange={(event) =>
                setStatus(event.target.value as StatusFilter)
              }
            >
              {STATUS_CHOICES.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </div>
          {formShown && (
            <RequirementForm
              snapshot={snapshot}
              draft={draft}
              onDraft={setDraft}
              onClose={() => setFormShown(false)}
            />
          )}
          <ul className="tv-req-list">
            <li>
              <button
                type="button"
                className="tv-req-all"
                aria-pressed={
                  filters.requirement === ALL && filters.position === ALL
                }
                onClick={() =>
                  setFilters((f) => ({ ...f, requirement: ALL, position: ALL }))
                }
              >
                Todas las postulaciones
              </button>
            </li>
            {requirements.map((need) => (
              <RequirementCard
                key={need.id}
                need={need}
                selected={filters.requirement === need.id}
                onSelect={() =>
                  setFilters((f) => ({
                    ...f,
                    requirement: need.id,
                    position: ALL,
                  }))
                }
              />
            ))}
          </ul>
          {requirements.length === 0 && (
            <p className="tv-req-none">No hay requerimientos en esta vista.</p>
          )}
        </section>

        <section
          ref={trayBox}
          className="tv-req-column"
          aria-labelledby="tv-req-tray-title"
        >
          <div className="tv-req-column__head">
            <h2 id="tv-req-tray-title">
              <MessageSquare size={16} aria-hidden="true" /> Bandeja de
              selección ({tray.length})
            </h2>
          </div>
          <div className="tv-req-tray-filters">
            <select
              aria-label="Puesto"
              value={filters.position}
              onChange={(event) =>
                setFilters((f) => ({
                  ...f,
                  position: event.target.value,
                  requirement: ALL,
                }))
              }
            >
              <option value={ALL}>Todos los puestos</option>
              {snapshot.positions.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
            <select
              aria-label="Decisión"
              value={filters.decision}
              onChange={(event) =>
                setFilters((f) => ({
                  ...f,
                  decision: event.target.value as TrayFilters["decision"],
                }))
              }
            >
              {DECISION_CHOICES.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </div>
          <p className="tv-req-note">
            Ordenada por aptitud IA y luego por índice global.
          </p>
          <ReviewKeysBar keys={keys} />
          {tray.length === 0 ? (
            <p className="tv-req-none">No hay postulaciones en esta bandeja.</p>
          ) : (
            <ol className="tv-req-tray" aria-label="Bandeja de selección">
              {tray.map((c, i) => (
                <TrayRow
                  key={c.id}
                  candidate={c}
                  rank={i + 1}
                  selected={shown?.id === c.id}
                  onSelect={() => setSelectedId(c.id)}
                />
              ))}
            </ol>
          )}
        </section>

        <section className="tv-req-column" aria-label="Panel de decisión">
          {shown ? (
            <DecisionPanel
              application={shown}
              snapshot={snapshot}
              handle={panel}
            />
          ) : (
            <p className="tv-req-none">
              Selecciona una postulación de la bandeja.
            </p>
          )}
        </section>
      </div>
    </div>
  );
}

function RequirementCard({
  need,
  selected,
  onSelect,
}: {
  need: JobNeed;
  selected: boolean;
  onSelect: () => void;
}) {
  const change = useChange();
  const ask = useAsk();
  const fill = percent(need.filledCount, need.vacancies);

  async function cancel() {
    const sure = await ask.confirm({
      title: "Cancelar requerimiento",
      message: `¿Cancelar el requerimiento de ${need.title}?`,
      confirmLabel: "Cancelar requerimiento",
      danger: true,
    });
    if (!sure) return;
    const answer = await change.run(() =>
      updateRequirement(need.id, { status: "Cancelado" }),
    );
    if (answer) showToast("Requerimiento cancelado.");
  }

  async function reopen() {
    const answer = await change.run(() =>
      updateRequirement(need.id, { status: "Abierto" }),
    );
    if (answer) showToast("Requerimiento reabierto.");
  }

  return (
    <li className={`tv-req-card${selected ? " tv-req-card--selected" : ""}`}>
      <button
        type="button"
        className="tv-req-card__main"
        aria-pressed={selected}
        onClick={onSelect}
      >
        <span className="tv-req-card__top">
          <span className="tv-req-card__title">{need.title}</span>
          <StatusLabel tone={toneOf(URGENCY_TONES, need.urgency)}>
            {need.urgency}
          </StatusLabel>
        </span>
        <span className="tv-req-card__sub">
          {need.department} · desde {candidateDate(need.openedAt)}
        </span>
        <span
          className="tv-req-bar"
          role="meter"
          aria-label="Plazas cubiertas"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={fill}
        >
          <span className="tv-req-bar__fill" style={{ width: `${fill}%` }} />
        </span>
        <span className="tv-req-card__places">
          Plazas: {need.filledCount}/{need.vacancies}
        </span>
      </button>
      <span className="tv-req-card__foot">
        {ask.dialog}
        <StatusLabel tone={toneOf(STATUS_TONES, need.status)}>
          {need.status}
        </StatusLabel>
        {need.status === "Abierto" && (
          <button
            type="button"
            className="tv-req-link tv-req-link--danger"
            disabled={change.busy}
            onClick={() => void cancel()}
          >
            Cancelar
          </button>
        )}
        {need.status === "Cancelado" && (
          <button
            type="button"
            className="tv-req-link"
            disabled={change.busy}
            onClick={() => void reopen()}
          >
            Reabrir
          </button>
        )}
      </span>
    </li>
  );
}

function TrayRow({
  candidate: c,
  rank,
  selected,
  onSelect,
}: {
  candidate: Candidate;
  rank: number;
  selected: boolean;
  onSelect: () => void;
}) {
  return (
    <li>
      <button
        type="button"
        className={`tv-req-row${selected ? " tv-req-row--selected" : ""}`}
        data-review-id={c.id}
        aria-pressed={selected}
        onClick={onSelect}
      >
        <span className="tv-req-row__top">
          <span className="tv-req-row__rank">{rank}.</span>
          <span className="tv-req-row__name">{c.fullName}</span>
          <span className="tv-req-row__score">{c.aiAptitudeScore ?? "—"}</span>
        </span>
        <span className="tv-req-row__role">{c.targetRoleTitle}</span>
        <span className="tv-req-row__labels">
          {c.aiVerdict ? (
            <StatusLabel tone={verdictTone(c.aiVerdict)}>{c.aiVerdict}</StatusLabel>
          ) : (
            <StatusLabel tone="neutral">{c.aiStatus}</StatusLabel>
          )}
          <StatusLabel tone={decisionTone(c.decision)}>{c.decision}</StatusLabel>
        </span>
      </button>
    </li>
  );
}
