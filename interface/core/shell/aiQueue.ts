import type { AiQueue } from "../contract";
import { formatTime } from "../kit";

export function aiQueueText(queue: AiQueue): string {
  let text = "IA desactivada";
  if (queue.aiEnabled) {
    text = `IA: ${queue.queued} en cola`;
    if (queue.processing > 0) text += ` · ${queue.processing} procesando`;
    if (queue.errors > 0) text += ` · ${queue.errors} con error`;
  }
  if (queue.pausedUntil) {
    text += ` · pausada hasta ${formatTime(queue.pausedUntil)}`;
  }
  return text;
}

export function aiQueueTone(queue: AiQueue): "amber" | "accent" | "neutral" {
  if (!queue.aiEnabled) return "neutral";
  return queue.pausedUntil ? "amber" : "accent";
}
