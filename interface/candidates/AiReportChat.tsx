import { SendHorizontal, Sparkles, ThumbsDown, ThumbsUp } from "lucide-react";
import { useId, useState } from "react";
import {
  askAssistant,
  evaluateCandidate,
  voteResponse,
} from "../core/api";
import type {
  AiConversation,
  AiMessage,
  Id,
  Snapshot,
} from "../core/contract";
import { Button, Notice, useAsk } from "../core/kit";
import { useChange } from "../core/snapshot";
import { candidateDateTime } from "./status";

/** The application's conversation that comes last in the snapshot. */
export function currentConversation(
  snapshot: Snapshot,
  candidateId: Id,
): AiConversation | null {
  const list = snapshot.aiConversations;
  for (let i = list.length - 1; i >= 0; i--) {
    if (list[i].candidateId === candidateId) return list[i];
  }
  return null;
}

function Report({ conversation }: { conversation: AiConversation }) {
  const report = conversation.structuredReport;
  if (!report) return null;
  return (
    <section className="tv-ai-report" aria-label="Informe IA">
      <p className="tv-ai-report__recommendation">{report.recommendation}</p>
      {report.concreteSummary && <p>{report.concreteSummary}</p>}
      <div className="tv-ai-report__columns">
        <div>
          <h4 className="tv-ai-report__good">Fortalezas</h4>
          <ul>
            {report.strengths.map((item, i) => (
              <li key={i}>{item}</li>
            ))}
          </ul>
        </div>
        <div>
          <h4 className="tv-ai-report__watch">Alertas</h4>
          <ul>
            {report.watchouts.map((item, i) => (
              <li key={i}>{item}</li>
            ))}
          </ul>
        </div>
      </div>
    </section>
  );
}

function Message({
  message,
  onVote,
}: {
  message: AiMessage;
  onVote: (message: AiMessage, vote: "up" | "down") => void;
}) {
  const fromUser = message.role === "user";
  return (
    <li className={`tv-ai-chat__message tv-ai-chat__message--${fromUser ? "user" : "ai"}`}>
      <p className="tv-ai-chat__bubble">{message.content}</p>
      {message.role === "assistant" && (
        <div className="tv-ai-chat__meta">
          <button
            type="button"
            className={`tv-ai-chat__vote${message.vote === "up" ? " tv-ai-chat__vote--up" : ""}`}
            title="Útil"
            aria-label="Útil"
            aria-pressed={message.vote === "up"}
            onClick={() => onVote(message, "up")}
          >
            <ThumbsUp size={14} aria-hidden="true" />
          </button>
          <button
            type="button"
            className={`tv-ai-chat__vote${message.vote === "down" ? " tv-ai-chat__vote--down" : ""}`}
            title="No útil"
            aria-label="No útil"
            aria-pressed={message.vote === "down"}
            onClick={() => onVote(message, "down")}
          >
            <ThumbsDown size={14} aria-hidden="true" />
          </button>
          <span>{candidateDateTime(message.createdAt)}</span>
        </div>
      )}
    </li>
  );
}

/**
 * The AI's report on one application and a conversation about it, kept on
 * the server. The question, the busy mark and the error line belong to the
 * panel, so they stay when the application shown changes.
 */
export function AiReportChat({
  candidateId,
  snapshot,
}: {
  candidateId: Id;
  snapshot: Snapshot;
}) {
  const [question, setQuestion] = useState("");
  const [error, setError] = useState<string | null>(null);
  // Votes may go while another call runs; each call holds the busy mark.
  const change = useChange(setError, { parallel: true });
  const questions = useAsk();
  const questionId = useId();
  const conversation = currentConversation(snapshot, candidateId);
  const busy = change.busy;

  async function send<A extends { state?: Snapshot }>(call: () => Promise<A>) {
    setError(null);
    await change.run(call);
  }

  function ask() {
    const message = question.trim();
    if (!message || busy) return;
    setQuestion("");
    void send(() =>
      askAssistant({
        ...(conversation ? { conversationId: conversation.id } : {}),
        candidateId,
        message,
      }),
    );
  }

  async function vote(message: AiMessage, direction: "up" | "down") {
    if (!conversation) return;
    const note =
      direction === "down"
        ? ((await questions.prompt({
            title: "Respuesta incorrecta",
            label: "¿Qué estuvo mal en esta respuesta? (opcional)",
            confirmLabel: "Enviar",
          })) ?? "")
        : "";
    const conversationId = conversation.id;
    void send(() =>
      voteResponse({
        conversationId,
        messageId: message.id,
        vote: direction,
        feedbackNote: note,
      }),
    );
  }

  return (
    <section className="tv-ai-chat" aria-label="Informe y chat IA">
      {questions.dialog}
      <div className="tv-ai-chat__head">
        <h3 className="tv-cand-caps">
          <Sparkles size={14} aria-hidden="true" /> Informe y chat IA
        </h3>
        <Button
          size="sm"
          loading={busy}
          onClick={() => send(() => evaluateCandidate(candidateId))}
        >
          {conversation ? "Nuevo informe IA" : "Generar informe IA"}
        </Button>
      </div>
      {error && <Notice kind="error">{error}</Notice>}
      {conversation && <Report conversation={conversation} />}
      {conversation && (
        <ol className="tv-ai-chat__messages" aria-label="Conversación con la IA">
          {conversation.messages.map((message) => (
            <Message key={message.id} message={message} onVote={(m, d) => void vote(m, d)} />
          ))}
        </ol>
      )}
      <form
        className="tv-ai-chat__ask"
        onSubmit={(event) => {
          event.preventDefault();
          ask();
        }}
      >
        <label htmlFor={questionId} className="tv-visually-hidden">
          Pregunta a la IA
        </label>
        <input
          id={questionId}
          placeholder="Pregunta a la IA sobre este candidato…"
          value={question}
          onChange={(event) => setQuestion(event.target.value)}
        />
        <button
          type="submit"
          className="tv-ai-chat__send"
          aria-label="Enviar pregunta"
          title="Enviar pregunta"
          disabled={busy || question.trim() === ""}
        >
          <SendHorizontal size={16} aria-hidden="true" />
        </button>
      </form>
    </section>
  );
}
