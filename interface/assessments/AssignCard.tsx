import { Send } from "lucide-react";
import { useId, useState, type FormEvent } from "react";
import { sendPsychTest, submitPsychTest } from "../core/api";
import type { Candidate, CatalogTest, Id, PsychAnswers } from "../core/contract";
import { Button, Card, Notice } from "../core/kit";
import { useChange } from "../core/snapshot";
import { reloadingIfStateless } from "./reloading";
import { sendLabel, sentMessage } from "./rules";

const QUESTIONS: readonly { label: string; key: keyof PsychAnswers }[] = [
  {
    label: "1. Control emocional bajo presión operativa (1-5)",
    key: "estabilidad",
  },
  {
    label: "2. Adaptación a campamento remoto / altura 14x7 (1-5)",
    key: "tolerancia",
  },
  { label: "3. Cumplimiento estricto de normas HSEC (1-5)", key: "seguridad" },
  { label: "4. Cooperación en cuadrilla y comunicación (1-5)", key: "equipo" },
  {
    label: "5. Razonamiento ante fallas en planta / frente (1-5)",
    key: "razonamiento",
  },
];

const ANSWER_CHOICES = [
  { value: 5, label: "5 - Muy Alto" },
  { value: 4, label: "4 - Alto" },
  { value: 3, label: "3 - Medio" },
  { value: 2, label: "2 - Bajo" },
  { value: 1, label: "1 - Muy Bajo" },
];

const INITIAL_ANSWERS: PsychAnswers = {
  estabilidad: 5,
  tolerancia: 4,
  seguridad: 5,
  equipo: 4,
  razonamiento: 4,
};

/**
 * A catalogue test marked as sent to the person, or the quick questionnaire
 * answered here; `onAnswered` tells what was saved.
 */
export function AssignCard({
  candidate,
  test,
  hrChiefName,
  onAnswered,
  refresh,
}: {
  candidate: Candidate | null;
  test: CatalogTest | null;
  hrChiefName: string;
  onAnswered: (personId: Id, message: string) => void;
  refresh: () => Promise<void>;
}) {
  const ids = useId();
  const [sent, setSent] = useState<{ personId: Id; text: string } | null>(null);
  const [psychOpen, setPsychOpen] = useState(false);
  const [answers, setAnswers] = useState<PsychAnswers>(INITIAL_ANSWERS);
  const sending = useChange();
  const submitting = useChange();
  const sentText = sent && sent.personId === candidate?.id ? sent.text : null;

  async function markSent() {
    if (!candidate || !test) return;
    const person = candidate;
    const battery = test.name;
    setSent(null);
    const done = await sending.run(
      reloadingIfStateless(refresh, () => sendPsychTest(person.id, battery)),
    );
    if (done)
      setSent({
        personId: person.id,
        text: sentMessage(battery, person.fullName, hrChiefName),
      });
  }

  async function submitAnswers(event: FormEvent) {
    event.preventDefault();
    if (!candidate) return;
    const person = candidate;
    const done = await submitting.run(
      reloadingIfStateless(refresh, () => submitPsychTest(person.id, answers)),
    );
    if (!done) return;
    setPsychOpen(false);
    document.getElementById(`${ids}-psych-toggle`)?.focus();
    onAnswered(
      person.id,
      `Resultados guardados para ${person.fullName}. Valen para todas sus postulaciones.`,
    );
  }

  return (
    <Card
      className="tv-as-stack"
      title="Asignar Prueba o Responder en Plataforma"
      subtitle="Marca una prueba de tu base de datos como enviada al candidato o responde el cuestionario rápido aquí."
    >
      {sentText && <Notice kind="info">{sentText}</Notice>}
      <div className="tv-as-button-row">
        <Button
          variant="primary"
          icon={Send}
          loading={sending.busy}
          disabled={!candidate || !test}
          onClick={markSent}
        >
          {sendLabel(sending.busy, test !== null)}
        </Button>
        <Button
          aria-expanded={psychOpen}
          id={`${ids}-psych-toggle`}
          onClick={() => setPsychOpen((open) => !open)}
        >
          {psychOpen ? "Cerrar Test" : "Responder Test"}
        </Button>
      </div>
      {psychOpen && candidate && (
        <form
          className="tv-as-questionnaire"
          aria-labelledby={`${ids}-quiz`}
          onSubmit={submitAnswers}
        >
          <h3 id={`${ids}-quiz`} className="tv-as-small-title">
            Cuestionario Rápido ({candidate.fullName} · Código{" "}
            {candidate.psychEvaluation.accessCode})
          </h3>
          {QUESTIONS.map((q) => (
            <div key={q.key} className="tv-as-questionnaire__row">
              <label htmlFor={`${ids}-${q.key}`}>{q.label}</label>
              <select
                id={`${ids}-${q.key}`}
                value={answers[q.key]}
                onChange={(event) =>
                  setAnswers((current) => ({
                    ...current,
                    [q.key]: Number(event.target.value),
                  }))
                }
              >
                {ANSWER_CHOICES.map((choice) => (
                  <option key={choice.value} value={choice.value}>
                    {choice.label}
                  </option>
                ))}
              </select>
            </div>
          ))}
          <Button
            type="submit"
            variant="primary"
            loading={submitting.busy}
            fullWidth
          >
            {submitting.busy
              ? "Calculando puntuaciones IA..."
              : "Finalizar Prueba y Enviar Resultados a la IA"}
          </Button>
        </form>
      )}
    </Card>
  );
}
