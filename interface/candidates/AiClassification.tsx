import { Bot, HelpCircle } from "lucide-react";
import { useId, useState } from "react";
import type { AiVerdictRecord, Candidate } from "../core/contract";
import { Button } from "../core/kit";
import { StatusLabel } from "./StatusLabel";
import {
  aiStatusTone,
  candidateDateTime,
  verdictLabel,
  verdictTone,
} from "./status";
import {
  currentInputs,
  joinChanges,
  verdictChanges,
  type VerdictInputs,
} from "./verdictChanges";
import "./candidates.css";

export type ClassifiedApplication = Pick<
  Candidate,
  | "aiStatus"
  | "aiVerdict"
  | "aiAptitudeScore"
  | "aiError"
  | "aiReason"
  | "aiStrengths"
  | "aiObservations"
  | "aiAppliedCriteria"
  | "aiModel"
  | "aiClassifiedAt"
  | "aiPromptVersion"
  | "aiInputSha256"
  | "aiCriteria"
  | "aiHistory"
>;

function Points({
  title,
  kind,
  items,
}: {
  title: string;
  kind: "strengths" | "observations";
  items: string[];
}) {
  if (items.length === 0) return null;
  return (
    <section className="tv-ai-block__points">
      <h4 className={`tv-ai-block__title tv-ai-block__title--${kind}`}>
        {title}
      </h4>
      <ul>
        {items.map((item, index) => (
          <li key={index}>{item}</li>
        ))}
      </ul>
    </section>
  );
}

const shortDigest = (digest: string) => `${digest.slice(0, 12)}…`;

function EarlierVerdict({
  record,
  next,
}: {
  record: AiVerdictRecord;
  next: VerdictInputs;
}) {
  const changes = verdictChanges(record, next);
  return (
    <li className="tv-ai-why__earlier">
      <span>
        <strong>{record.verdict}</strong>
        {record.score !== null && ` · ${record.score}/100`}
        {record.model && ` · ${record.model}`}
        {record.promptVersion && ` · versión ${record.promptVersion}`}
        {` · ${candidateDateTime(record.classifiedAt)}`}
      </span>
      <span className="tv-ai-why__change">
        {changes.length > 0
          ? `Después cambió: ${joinChanges(changes)}.`
          : "Después se pidió una respuesta nueva con el mismo modelo, criterios y texto."}
      </span>
    </li>
  );
}

/**
 * Why the AI said what it said: what the verdict was given, and the verdicts
 * before it with what changed from each to the next.
 */
function WhyVerdict({
  application: a,
}: {
  application: ClassifiedApplication;
}) {
  const nextOf = (index: number): VerdictInputs =>
    index === 0 ? currentInputs(a) : a.aiHistory[index - 1];
  return (
    <div className="tv-ai-why">
      <dl className="tv-ai-why__facts">
        <dt>Criterios enseñados</dt>
        <dd>
          {a.aiCriteria.length > 0 ? (
            <ul>
              {a.aiCriteria.map((criterion, index) => (
                <li key={index}>
                  {criterion.title}{" "}
                  <span className="tv-ai-why__weight">
                    ({criterion.weight})
                  </span>
                </li>
              ))}
            </ul>
          ) : (
            "Ninguno enseñado para el área del puesto."
          )}
        </dd>
        <dt>Modelo</dt>
        <dd>{a.aiModel ?? "—"}</dd>
        <dt>Versión del prompt</dt>
        <dd className="tv-ai-why__code">{a.aiPromptVersion ?? "—"}</dd>
        <dt>Texto del CV leído</dt>
        <dd className="tv-ai-why__code" title={a.aiInputSha256 ?? undefined}>
          {a.aiInputSha256 ? `SHA-256 ${shortDigest(a.aiInputSha256)}` : "—"}
        </dd>
        <dt>Clasificado</dt>
        <dd>{candidateDateTime(a.aiClassifiedAt)}</dd>
      </dl>
      {a.aiHistory.length > 0 && (
        <section aria-label="Veredictos anteriores">
          <h4 className="tv-ai-block__title">Veredictos anteriores</h4>
          <ol className="tv-ai-why__history">
            {a.aiHistory.map((record, index) => (
              <EarlierVerdict
                key={`${record.classifiedAt}-${index}`}
                record={record}
                next={nextOf(index)}
              />
            ))}
          </ol>
        </section>
      )}
    </div>
  );
}

/** The AI's classification of one application, as far as it went. */
export function AiClassification({
  application: a,
}: {
  application: ClassifiedApplication;
}) {
  const [whyShown, setWhyShown] = useState(false);
  const whyId = useId();
  const explained = a.aiVerdict !== null && a.aiClassifiedAt !== null;
  return (
    <div className="tv-stack">
      <div className="tv-ai-block__labels">
        <StatusLabel tone={aiStatusTone(a.aiStatus)}>
          <Bot size={12} aria-hidden="true" />
          {a.aiStatus}
        </StatusLabel>
        <StatusLabel tone={verdictTone(a.aiVerdict)}>
          {verdictLabel(a.aiVerdict)}
        </StatusLabel>
        {a.aiAptitudeScore !== null && a.aiAptitudeScore !== undefined && (
          <StatusLabel tone="neutral">
            Aptitud IA: {a.aiAptitudeScore}/100
          </StatusLabel>
        )}
      </div>
      {a.aiError && <p className="tv-ai-block__error">Error IA: {a.aiError}</p>}
      {a.aiReason && <p className="tv-ai-block__reason">{a.aiReason}</p>}
      <Points title="Fortalezas" kind="strengths" items={a.aiStrengths} />
      <Points
        title="Observaciones"
        kind="observations"
        items={a.aiObservations}
      />
      {a.aiAppliedCriteria.length > 0 && (
        <p className="tv-ai-block__criteria">
          Criterios aplicados: {a.aiAppliedCriteria.join(" · ")}
        </p>
      )}
      {a.aiModel && (
        <p className="tv-ai-block__model">
          {a.aiModel} · {candidateDateTime(a.aiClassifiedAt)}
        </p>
      )}
      {explained && (
        <div>
          <Button
            size="sm"
            variant="ghost"
            icon={HelpCircle}
            aria-expanded={whyShown}
            aria-controls={whyId}
            onClick={() => setWhyShown((shown) => !shown)}
          >
            ¿Por qué?
          </Button>
          {whyShown && (
            <section id={whyId} aria-label="¿Por qué?">
              <WhyVerdict application={a} />
            </section>
          )}
        </div>
      )}
    </div>
  );
}
