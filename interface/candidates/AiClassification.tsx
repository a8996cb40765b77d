import { Bot } from "lucide-react";
import type { Candidate } from "../core/contract";
import { StatusLabel } from "./StatusLabel";
import {
  aiStatusTone,
  candidateDateTime,
  verdictLabel,
  verdictTone,
} from "./status";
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

/** The AI's classification of one application, as far as it went. */
export function AiClassification({
  application: a,
}: {
  application: ClassifiedApplication;
}) {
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
      <Points title="Observaciones" kind="observations" items={a.aiObservations} />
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
    </div>
  );
}
