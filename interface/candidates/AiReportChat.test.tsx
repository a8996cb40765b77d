import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, expect, it } from "vitest";
import type { AiConversation, Snapshot } from "../core/contract";
import {
  createSnapshotStore,
  SnapshotProvider,
  useSnapshot,
  type SnapshotStore,
} from "../core/snapshot";
import {
  held,
  installFakeServer,
  json,
  type FakeServer,
} from "../core/testing/fakeServer";
import { makeCandidate, makeSnapshot } from "../core/testing/snapshot";
import { AiReportChat } from "./AiReportChat";

let server: FakeServer;
let store: SnapshotStore;

const conversation = (id: string, recommendation: string): AiConversation => ({
  id,
  candidateId: "c1",
  createdAt: "2025-01-05T12:00:00Z",
  structuredReport: {
    recommendation,
    concreteSummary: "",
    strengths: ["Licencia A-IIIb"],
    watchouts: [],
  },
  messages: [
    {
      id: `${id}-m1`,
      role: "assistant",
      content: "Respuesta",
      createdAt: "2025-01-05T12:01:00Z",
      feedbackNote: null,
    },
  ],
});

function Panel() {
  return <AiReportChat candidateId="c1" snapshot={useSnapshot()} />;
}

function show(snapshot: Snapshot) {
  store.apply(snapshot);
  render(
    <SnapshotProvider store={store}>
      <Panel />
    </SnapshotProvider>,
  );
}

beforeEach(() => {
  localStorage.clear();
  server = installFakeServer();
  store = createSnapshotStore();
});

const box = () => screen.getByPlaceholderText("Pregunta a la IA sobre este candidato…");

it("asks the first question without a conversation, and empties the box at once", async () => {
  const answer = held();
  server.on("POST /api/ai/assistant-chat", () => answer.reply);
  show(makeSnapshot({ candidates: [makeCandidate()] }));
  expect(screen.getByRole("button", { name: "Generar informe IA" })).toBeEnabled();

  await userEvent.type(box(), "  ¿Tiene licencia?  {Enter}");
  expect(box()).toHaveValue("");
  await userEvent.type(box(), "otra{Enter}");
  expect(server.bodies("POST /api/ai/assistant-chat")).toEqual([
    { candidateId: "c1", message: "¿Tiene licencia?" },
  ]);
  expect(screen.getByRole("button", { name: "Enviar pregunta" })).toBeDisabled();
  await act(async () => answer.release(json({ detail: "La IA no pudo responder." }, 503)));
  expect(await screen.findByRole("alert")).toHaveTextContent("La IA no pudo responder.");
  expect(box()).toHaveValue("otra");
});

it("shows the application's last conversation and keeps the vote usable", async () => {
  server.on("POST /api/ai/vote-response", () => json({ state: store.getState().snapshot }));
  show(
    makeSnapshot({
      candidates: [makeCandidate()],
      aiConversations: [conversation("v1", "Antigua"), conversation("v2", "Entrevistar")],
    }),
  );
  expect(screen.getByRole("button", { name: "Nuevo informe IA" })).toBeInTheDocument();
  expect(screen.getByText("Entrevistar")).toBeInTheDocument();
  expect(screen.queryByText("Antigua")).not.toBeInTheDocument();

  await userEvent.type(box(), "   ");
  expect(screen.getByRole("button", { name: "Enviar pregunta" })).toBeDisabled();
  // The kit's question, not the browser's: cancelled, the vote goes without a note;
  // answered, with it.
  await userEvent.click(screen.getByRole("button", { name: "No útil" }));
  await userEvent.click(within(screen.getByRole("dialog", { name: "Respuesta incorrecta" })).getByRole("button", { name: "Cancelar" }));
  await userEvent.click(screen.getByRole("button", { name: "No útil" }));
  await userEvent.type(screen.getByLabelText("¿Qué estuvo mal en esta respuesta? (opcional)"), "Cifra inventada{Enter}");
  await waitFor(() =>
    expect(server.bodies("POST /api/ai/vote-response")).toEqual([
      { conversationId: "v2", messageId: "v2-m1", vote: "down", feedbackNote: "" },
      { conversationId: "v2", messageId: "v2-m1", vote: "down", feedbackNote: "Cifra inventada" },
    ]),
  );
  expect(screen.queryByRole("dialog")).toBeNull();
});
