import type {
  AiModelsAnswer,
  AiQueue,
  ChatAnswer,
  EvaluationAnswer,
  Id,
  RequeueAnswer,
  StateAnswer,
} from "../contract";
import { call } from "./client";

/** Asks the AI for a structured report, which opens a conversation. */
export function evaluateCandidate(candidateId: Id): Promise<EvaluationAnswer> {
  return call("/api/ai/evaluate-candidate", { json: { candidateId } });
}

export interface Question {
  // Left out before the candidate has a conversation.
  conversationId?: Id;
  candidateId: Id;
  message: string;
}

export function askAssistant(question: Question): Promise<ChatAnswer> {
  return call("/api/ai/assistant-chat", { json: question });
}

export interface Vote {
  conversationId: Id;
  messageId: Id;
  vote: "up" | "down";
  feedbackNote: string;
}

export function voteResponse(vote: Vote): Promise<StateAnswer> {
  return call("/api/ai/vote-response", { json: vote });
}

export function loadAiQueue(): Promise<AiQueue> {
  return call("/api/ai/queue");
}

/** Sends the failed and the unclassified applications back to the queue. */
export function retryAiErrors(): Promise<RequeueAnswer> {
  return call("/api/ai/queue/retry-errors", { method: "POST" });
}

export function listAiModels(): Promise<AiModelsAnswer> {
  return call("/api/settings/ai-models");
}
