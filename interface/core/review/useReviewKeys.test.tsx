import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Id } from "../contract";
import { ToastArea } from "../kit";
import { nextAfterDecision, reviewCommand, stepFrom } from "./keys";
import { SnapshotProvider } from "../snapshot";
import { createSnapshotStore, type SnapshotStore } from "../snapshot/store";
import {
  installFakeServer,
  json,
  type FakeServer,
} from "../testing/fakeServer";
import { makeCandidate, makeSnapshot } from "../testing/snapshot";
import { useReviewKeys, type KeyDecision } from "./useReviewKeys";

const APPS = [
  makeCandidate({ id: "c1", fullName: "Ana Quispe", managerScore: 40 }),
  makeCandidate({ id: "c2", fullName: "Berta Condori", managerNotes: "Turno" }),
  makeCandidate({ id: "c3", fullName: "Carlos Huamán" }),
];
const ROUTE = "POST /api/candidates/c2/decision";

let server: FakeServer;
let store: SnapshotStore;
let decide: ReturnType<typeof vi.fn<(id: Id, d: KeyDecision) => Promise<boolean>>>;
let hire: ReturnType<typeof vi.fn<(id: Id) => void>>;
let notes: ReturnType<typeof vi.fn<(id: Id) => void>>;

beforeEach(() => {
  server = installFakeServer({
    [ROUTE]: () => json({ state: makeSnapshot({ candidates: APPS }) }),
  });
  store = createSnapshotStore();
  store.apply(makeSnapshot({ candidates: APPS }));
  decide = vi.fn(async () => true);
  hire = vi.fn();
  notes = vi.fn();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function Review({ dialog = false }: { dialog?: boolean }) {
  const [selected, setSelected] = useState<Id | null>(null);
  const shown = APPS.find((a) => a.id === selected) ?? APPS[0];
  const list = useRef<HTMLUListElement>(null);
  const keys = useReviewKeys({
    order: APPS,
    shown,
    list,
    select: setSelected,
    decide: (a, d) => decide(a.id, d),
    hire: (a) => hire(a.id),
    notes: (a) => notes(a.id),
  });
  return (
    <>
      <ul ref={list}>
        {APPS.map((a) => (
          <li key={a.id}>
            <button type="button" data-review-id={a.id} aria-pressed={a === shown}>
              {a.fullName}
            </button>
          </li>
        ))}
      </ul>
      <button type="button">Fuera de la lista</button>
      <input aria-label="Notas" />
      <input type="checkbox" aria-label="Enseñar a la IA" />
      <textarea aria-label="Regla" />
      <select aria-label="Peso">
        <option>Importante</option>
      </select>
      <div contentEditable aria-label="Editable" role="textbox" />
      {keys.keysShown && <p>Atajos de teclado</p>}
      {keys.undoable && <p>Se puede deshacer</p>}
      <p role="status">{keys.message}</p>
      {dialog && (
        <div role="dialog" aria-modal="true" aria-label="Otro diálogo">
          <button type="button">Dentro</button>
        </div>
      )}
    </>
  );
}

function renderReview(dialog = false) {
  render(
    <SnapshotProvider store={store}>
      <Review dialog={dialog} />
      <ToastArea />
    </SnapshotProvider>,
  );
}

const shownName = () =>
  screen.getAllByRole("button", { pressed: true }).map((b) => b.textContent);

function press(key: string, on: Element = document.activeElement ?? document.body, extra = {}) {
  fireEvent.keyDown(on, { key, ...extra });
}

describe("the review keys' rules", () => {
  it.each([
    [{ key: "j" }, "next"],
    [{ key: "ArrowDown" }, "next"],
    [{ key: "K" }, "previous"],
    [{ key: "a" }, "approve"],
    [{ key: "R" }, "reject"],
    [{ key: "?" }, "keys"],
    [{ key: "a", ctrlKey: true }, null],
    [{ key: "r", metaKey: true }, null],
    [{ key: "x" }, null],
  ])("%o asks for %s", (press, command) => {
    expect(
      reviewCommand({ ctrlKey: false, altKey: false, metaKey: false, ...press }),
    ).toBe(command);
  });

  it.each([
    [null, 1, "c1"],
    [null, -1, "c3"],
    ["c1", 1, "c2"],
    ["c3", 1, "c3"],
    ["c1", -1, "c1"],
    ["gone", 1, "c1"],
  ] as const)("a step from %s by %i lands on %s", (from, step, to) => {
    expect(stepFrom(["c1", "c2", "c3"], from, step)).toBe(to);
  });

  it.each([
    ["c1", "c2"],
    ["c3", "c3"],
  ])("after deciding %s the list shows %s", (decided, next) => {
    expect(nextAfterDecision(["c1", "c2", "c3"], decided)).toBe(next);
  });
});

describe("useReviewKeys", () => {
  it("moves through the list and focuses the row it shows", () => {
    renderReview();
    press("j", document.body);
    expect(shownName()).toEqual(["Berta Condori"]);
    expect(document.activeElement).toHaveTextContent("Berta Condori");
    press("ArrowDown");
    press("ArrowDown");
    expect(shownName()).toEqual(["Carlos Huamán"]);
    press("k");
    expect(shownName()).toEqual(["Berta Condori"]);
  });

  it("leaves the arrows to the page outside the list, the letters not", () => {
    renderReview();
    const outside = screen.getByRole("button", { name: "Fuera de la lista" });
    outside.focus();
    press("ArrowDown", outside);
    expect(shownName()).toEqual(["Ana Quispe"]);
    press("j", outside);
    expect(shownName()).toEqual(["Berta Condori"]);
  });

  it.each(["Notas", "Regla", "Peso", "Editable"])(
    "does nothing while typing in %s",
    async (field) => {
      renderReview();
      const target = screen.getByLabelText(field);
      for (const key of ["j", "ArrowDown", "a", "r", "h", "n", "u", "?"]) {
        press(key, target);
      }
      expect(shownName()).toEqual(["Ana Quispe"]);
      expect(decide).not.toHaveBeenCalled();
      expect(hire).not.toHaveBeenCalled();
      expect(notes).not.toHaveBeenCalled();
      expect(screen.queryByText("Atajos de teclado")).toBeNull();
    },
  );

  it("takes the keys on a tick box, where nothing is typed", () => {
    renderReview();
    press("j", screen.getByLabelText("Enseñar a la IA"));
    expect(shownName()).toEqual(["Berta Condori"]);
  });

  it("does nothing while a dialog is open", () => {
    renderReview(true);
    for (const key of ["j", "a", "?"]) press(key, screen.getByText("Dentro"));
    expect(shownName()).toEqual(["Ana Quispe"]);
    expect(decide).not.toHaveBeenCalled();
    expect(screen.queryByText("Atajos de teclado")).toBeNull();
  });

  it("decides on the shown application, then shows and focuses the next", async () => {
    renderReview();
    press("j", document.body);
    press("a");
    await waitFor(() => expect(shownName()).toEqual(["Carlos Huamán"]));
    expect(decide).toHaveBeenCalledWith("c2", "Aprobado");
    await waitFor(() => expect(document.activeElement).toHaveTextContent("Carlos Huamán"));
    expect(screen.getByRole("status")).toHaveTextContent(
      "Decisión registrada: Aprobado para Berta Condori.",
    );
  });

  it("stays on an application whose decision was not recorded", async () => {
    decide.mockResolvedValue(false);
    renderReview();
    press("r", document.body);
    await waitFor(() => expect(decide).toHaveBeenCalledWith("c1", "Rechazado"));
    expect(shownName()).toEqual(["Ana Quispe"]);
    expect(screen.queryByText("Se puede deshacer")).toBeNull();
  });

  it("hands H and N to the screen, and ? shows the keys", () => {
    renderReview();
    press("h", document.body);
    press("n", document.body);
    press("?", document.body, { shiftKey: true });
    expect(hire).toHaveBeenCalledWith("c1");
    expect(notes).toHaveBeenCalledWith("c1");
    expect(screen.getByText("Atajos de teclado")).toBeVisible();
  });

  it("undoes a decision within 10 seconds, sending what the application had", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    renderReview();
    press("j", document.body);
    press("a");
    await screen.findByText("Se puede deshacer");
    vi.setSystemTime(Date.now() + 9_900);
    press("u");
    await screen.findByText(
      "Decisión deshecha: Berta Condori vuelve a «Pendiente de revisión».",
    );
    expect(server.bodies(ROUTE)).toEqual([
      {
        decision: "Pendiente de revisión",
        managerScore: null,
        managerNotes: "Turno",
        requirementId: null,
        undo: true,
      },
    ]);
    expect(shownName()).toEqual(["Berta Condori"]);
    await waitFor(() => expect(document.activeElement).toHaveTextContent("Berta Condori"));
    // Once undone there is nothing left to undo.
    press("u");
    expect(
      await screen.findByText("No hay una decisión reciente del teclado que deshacer."),
    ).toBeVisible();
    expect(server.bodies(ROUTE)).toHaveLength(1);
  });

  it("sends no undo once the 10 seconds are over", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    renderReview();
    press("j", document.body);
    press("a");
    await screen.findByText("Se puede deshacer");
    vi.setSystemTime(Date.now() + 10_001);
    await act(async () => press("u"));
    expect(
      await screen.findByText("No hay una decisión reciente del teclado que deshacer."),
    ).toBeVisible();
    expect(server.requests).toHaveLength(0);
  });
});
