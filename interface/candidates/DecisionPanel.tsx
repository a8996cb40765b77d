import { GraduationCap, RefreshCw } from "lucide-react";
import {
  useImperativeHandle,
  useRef,
  useState,
  type ReactNode,
  type Ref,
} from "react";
import { reclassifyCandidate, recordDecision } from "../core/api";
import { aiUnavailableReason } from "../core/aiStatus";
import type { Candidate, Decision, Id, Snapshot } from "../core/contract";
import {
  Button,
  Field,
  Notice,
  showToast,
  Spinner,
} from "../core/kit";
import { useChange } from "../core/snapshot";
import { AiClassification } from "./AiClassification";
import { FRESH_CLASSIFICATION_TEXT } from "./verdictChanges";
import { AiReportChat } from "./AiReportChat";
import { CvActions } from "./CvActions";
import {
  ACTION_LABELS,
  agreedDecision,
  agreeLabel,
  CRITERION_WEIGHTS,
  decisionRequest,
  DEFAULT_WEIGHT,
  formFor,
  needsHireChoice,
  refusedMove,
  offeredDecisions,
  openRequirementsOfPosition,
  type DecisionForm,
} from "./decision";
import { StatusLabel } from "./StatusLabel";
import { candidateDate, candidateDateTime, decisionTone } from "./status";
import "./candidates.css";

/** What the review keys ask of the panel. */
export interface DecisionPanelHandle {
  /**
   * Records `decision` as its button does, with the panel's typed fields and
   * checks, but without the toast; answers whether it was recorded.
   */
  decide(decision: Decision): Promise<boolean>;
  focusNotes(): void;
  /** Focuses the hire requirement choice, or "Contratar" when none is needed. */
  openHire(): void;
}

export interface DecisionPanelProps {
  application: Candidate;
  snapshot: Snapshot;
  handle?: Ref<DecisionPanelHandle>;
}

type Running = Decision | "agree" | "reclassify" | null;

const BUTTON_STYLES: Partial<Record<Decision, string>> = {
  Aprobado: "tv-button--primary",
  Rechazado: "tv-decision__reject",
  Contratado: "tv-decision__hire",
};

function DecisionButton({
  className,
  running,
  disabled,
  title,
  onClick,
  children,
}: {
  className: string;
  running: boolean;
  disabled: boolean;
  title?: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`tv-button tv-button--md ${className}`}
      disabled={disabled}
      aria-busy={running || undefined}
      title={title}
      onClick={onClick}
    >
      {running && <Spinner />}
      {children}
    </button>
  );
}

export function HireChoice({
  application,
  snapshot,
  value,
  onChange,
  choice,
}: {
  application: Candidate;
  snapshot: Snapshot;
  value: Id | null;
  onChange: (id: Id | null) => void;
  choice?: Ref<HTMLSelectElement>;
}) {
  const open = openRequirementsOfPosition(
    snapshot.jobNeeds,
    application.positionId,
  );
  const shown = open.some((need) => need.id === value) ? value : null;
  return (
    <div className="tv-decision__hire-choice">
      <Field label="Requerimiento que se cubre al contratar">
        <select
          ref={choice}
          value={shown ?? ""}
          onChange={(event) => onChange(event.target.value || null)}
        >
          <option value="">Elegir requerimiento…</option>
          {open.map((need) => (
            <option key={need.id} value={need.id}>
              {need.title} · {need.filledCount}/{need.vacancies} plazas ·{" "}
              {candidateDate(need.openedAt)}
            </option>
          ))}
        </select>
      </Field>
      {open.length === 0 && (
        <p className="tv-decision__amber">
          No hay requerimientos abiertos para este puesto.
        </p>
      )}
    </div>
  );
}

function Teaching({
  form,
  change,
}: {
  form: DecisionForm;
  change: (patch: Partial<DecisionForm>) => void;
}) {
  return (
    <div className="tv-decision__teach">
      <div className="tv-decision__row">
        <Field label="Título del criterio">
          <input
            value={form.title}
            onChange={(event) => change({ title: event.target.value })}
          />
        </Field>
        <Field label="Peso">
          <select
            value={form.weight}
            onChange={(event) => change({ weight: event.target.value })}
          >
            {CRITERION_WEIGHTS.map((weight) => (
              <option key={weight}>{weight}</option>
            ))}
          </select>
        </Field>
      </div>
      <Field label="Regla (cómo debe evaluar la IA)">
        <textarea
          rows={2}
          value={form.rule}
          onChange={(event) => change({ rule: event.target.value })}
        />
      </Field>
      <label className="tv-decision__tick">
        <input
          type="checkbox"
          checked={form.correction}
          onChange={(event) => change({ correction: event.target.checked })}
        />
        Es una corrección a un supuesto equivocado de la IA
      </label>
      {form.correction && (
        <Field label="¿Qué supuso mal la IA?">
          <input
            value={form.wrongAssumption}
            onChange={(event) => change({ wrongAssumption: event.target.value })}
          />
        </Field>
      )}
      <p className="tv-decision__note">
        El criterio se aplicará a las próximas clasificaciones del área del
        puesto.
      </p>
    </div>
  );
}

/**
 * Records the human decision on one application, along the transition table
 * only, with its score, notes and, for a hire, the requirement it covers;
 * can teach the AI a criterion and send the application back to its queue.
 */
export function DecisionPanel({
  application,
  snapshot,
  handle,
}: DecisionPanelProps) {
  const [weight, setWeight] = useState(DEFAULT_WEIGHT);
  const [shownId, setShownId] = useState(application.id);
  const [form, setForm] = useState(() => formFor(application, weight));
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState<Running>(null);
  const send = useChange(setError);
  const aiReason = aiUnavailableReason(snapshot);

  if (application.id !== shownId) {
    setShownId(application.id);
    setForm(formFor(application, weight));
    setError(null);
  }
  const change = (patch: Partial<DecisionForm>) => {
    if (patch.weight) setWeight(patch.weight);
    setForm((current) => ({ ...current, ...patch }));
  };

  const panel = useRef<HTMLElement>(null);
  const notes = useRef<HTMLInputElement>(null);
  const hireChoice = useRef<HTMLSelectElement>(null);

  async function record(decision: Decision, pressed: Running) {
    if (running) return false;
    setError(null);
    const request = decisionRequest(
      decision,
      application,
      snapshot.jobNeeds,
      form,
    );
    if ("error" in request) {
      setError(request.error);
      return false;
    }
    setRunning(pressed);
    const done = await send.run(() =>
      recordDecision(application.id, request.input),
    );
    setRunning(null);
    return done !== null;
  }

  async function decide(decision: Decision, pressed: Running) {
    if (await record(decision, pressed))
      showToast(`Decisión registrada: ${decision}.`);
  }

  useImperativeHandle(handle, () => ({
    async decide(decision) {
      const refused = refusedMove(application.decision, decision);
      if (refused) {
        setError(refused);
        return false;
      }
      return record(decision, decision);
    },
    focusNotes: () => notes.current?.focus(),
    openHire() {
      const refused = refusedMove(application.decision, "Contratado");
      if (refused) setError(refused);
      else if (hireChoice.current) hireChoice.current.focus();
      else
        panel.current
          ?.querySelector<HTMLButtonElement>(".tv-decision__hire")
          ?.focus();
    },
  }));

  async function reclassify() {
    if (running) return;
    setError(null);
    setRunning("reclassify");
    const done = await send.run(() => reclassifyCandidate(application.id));
    setRunning(null);
    if (done) showToast(FRESH_CLASSIFICATION_TEXT);
  }

  const offered = offeredDecisions(application.decision);
  const agreed = agreedDecision(application);
  const a = application;
  const details = [a.targetRoleTitle, a.sourceBoardName, a.career ?? ""].join(
    " · ",
  );

  return (
    <article
      ref={panel}
      className="tv-decision"
      aria-label={`Decisión sobre ${a.fullName}`}
    >
      <header className="tv-decision__head">
        <div>
          <h2 className="tv-decision__name">{a.fullName}</h2>
          <p className="tv-decision__details">
            {details}
            {a.yearsWorked !== null && ` · ${a.yearsWorked} años`}
          </p>
        </div>
        <StatusLabel tone={decisionTone(a.decision)}>{a.decision}</StatusLabel>
      </header>

      <section className="tv-decision__box" aria-label="Clasificación de la IA">
        <AiClassification application={a} />
        <div className="tv-decision__cv-row">
          <CvActions application={a} />
          <Button
            size="sm"
            icon={RefreshCw}
            loading={running === "reclassify"}
            disabled={running !== null || aiReason !== null}
            title={aiReason ?? undefined}
            onClick={reclassify}
          >
            Reclasificar con IA
          </Button>
        </div>
        {aiReason && <p className="tv-field__hint">{aiReason}</p>}
      </section>

      <section
        className="tv-decision__box tv-decision__box--human"
        aria-labelledby={`decision-title-${a.id}`}
      >
        <h3 id={`decision-title-${a.id}`} className="tv-decision__box-title">
          Decisión humana
        </h3>
        {error && <Notice kind="error">{error}</Notice>}
        <div className="tv-decision__row">
          <Field label="Puntaje (0-100)">
            <input
              type="number"
              min={0}
              max={100}
              value={form.score}
              onChange={(event) => change({ score: event.target.value })}
            />
          </Field>
          <Field label="Notas del evaluador">
            <input
              ref={notes}
              value={form.notes}
              onChange={(event) => change({ notes: event.target.value })}
            />
          </Field>
        </div>
        {needsHireChoice(a, snapshot.jobNeeds) && (
          <HireChoice
            application={a}
            snapshot={snapshot}
            value={form.hireRequirementId}
            onChange={(id) => change({ hireRequirementId: id })}
            choice={hireChoice}
          />
        )}
        <label className="tv-decision__tick">
          <input
            type="checkbox"
            checked={form.teach}
            onChange={(event) => change({ teach: event.target.checked })}
          />
          <GraduationCap size={14} aria-hidden="true" /> Retroalimentar
          criterio a la IA
        </label>
        {form.teach && <Teaching form={form} change={change} />}
        <div className="tv-decision__buttons">
          <DecisionButton
            className="tv-decision__agree"
            running={running === "agree"}
            disabled={!agreed.offered || running !== null}
            title={agreed.decision ? undefined : "La IA aún no emitió veredicto"}
            onClick={() => agreed.decision && decide(agreed.decision, "agree")}
          >
            {agreeLabel(agreed.decision)}
          </DecisionButton>
          {offered.map((decision) => (
            <DecisionButton
              key={decision}
              className={BUTTON_STYLES[decision] ?? "tv-button--secondary"}
              running={running === decision}
              disabled={running !== null}
              onClick={() => decide(decision, decision)}
            >
              {ACTION_LABELS[decision]}
            </DecisionButton>
          ))}
        </div>
        {a.evaluatedBy && (
          <p className="tv-decision__last">
            Última decisión: {a.evaluatedBy} ·{" "}
            {candidateDateTime(a.evaluatedAt)}
          </p>
        )}
      </section>

      <div className="tv-decision__box">
        <AiReportChat candidateId={a.id} snapshot={snapshot} />
      </div>
    </article>
  );
}
