import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { moveCv } from "../api";
import { ToastArea } from "../kit";
import {
  held,
  installFakeServer,
  json,
  type FakeServer,
} from "../testing/fakeServer";
import { makeCandidate, makeSnapshot } from "../testing/snapshot";
import {
  SnapshotProvider,
  useChange,
  useSelector,
  useSnapshot,
} from "./hooks";
import { selectCandidatesById, selectPendingReviewCount } from "./selectors";
import { createSnapshotStore, type SnapshotStore } from "./store";

let server: FakeServer;
let store: SnapshotStore;

beforeEach(() => {
  localStorage.clear();
  server = installFakeServer();
  store = createSnapshotStore();
  store.apply(makeSnapshot({ companyName: "antes" }));
});

function MoveButton({ onError }: { onError?: (text: string) => void }) {
  const { run, busy } = useChange(onError);
  const { companyName } = useSnapshot();
  const [said, setSaid] = useState("");
  async function move() {
    const answer = await run(() =>
      moveCv("f1", { positionId: "p2", sourceId: "b1" }),
    );
    setSaid(answer ? `requeued ${answer.requeued}` : "nada");
  }
  return (
    <>
      <button type="button" disabled={busy} onClick={move}>
        Mover
      </button>
      <p>
        {companyName}: {said}
      </p>
    </>
  );
}

function renderWith(ui: React.ReactNode) {
  return render(
    <SnapshotProvider store={store}>
      {ui}
      <ToastArea />
    </SnapshotProvider>,
  );
}

describe("change hook", () => {
  it("applies the answer's state and gives back its other members", async () => {
    server.on("PATCH /api/cv-files/f1", () =>
      json({ state: makeSnapshot({ companyName: "después" }), requeued: 1 }),
    );
    renderWith(<MoveButton />);

    await userEvent.click(screen.getByRole("button", { name: "Mover" }));

    expect(await screen.findByText("después: requeued 1")).toBeInTheDocument();
    expect(server.bodies("PATCH /api/cv-files/f1")).toEqual([
      { positionId: "p2", sourceId: "b1" },
    ]);
  });

  it("sends once however often it is clicked while running, busy meanwhile", async () => {
    const answer = held();
    server.on("PATCH /api/cv-files/f1", () => answer.reply);
    renderWith(<MoveButton />);
    const button = screen.getByRole("button", { name: "Mover" });

    act(() => {
      button.click();
      button.click();
    });
    await vi.waitFor(() => expect(button).toBeDisabled());
    button.click();
    await act(async () =>
      answer.release(json({ state: makeSnapshot(), requeued: 0 })),
    );

    expect(button).toBeEnabled();
    expect(server.to("PATCH /api/cv-files/f1")).toHaveLength(1);
  });

  it("shows the server's text as an error toast for 9 seconds, keeping the snapshot", async () => {
    vi.useFakeTimers();
    server.on("PATCH /api/cv-files/f1", () =>
      json({ detail: "No se encontró el CV." }, 404),
    );
    renderWith(<MoveButton />);

    const button = screen.getByRole("button", { name: "Mover" });
    await act(async () => button.click());

    expect(screen.getByRole("alert")).toHaveTextContent(
      "No se encontró el CV.",
    );
    expect(screen.getByText("antes: nada")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(9000));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("hands the failure to onError instead, when given one", async () => {
    server.on("PATCH /api/cv-files/f1", () => "down");
    const onError = vi.fn();
    renderWith(<MoveButton onError={onError} />);

    await userEvent.click(screen.getByRole("button", { name: "Mover" }));

    await vi.waitFor(() => expect(onError).toHaveBeenCalledOnce());
    expect(onError.mock.calls[0][0]).toMatch(/^No se pudo conectar/);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});

describe("selectors", () => {
  it("compute once per snapshot and again for a new one", () => {
    const first = makeSnapshot({
      candidates: [
        makeCandidate({ id: "a" }),
        makeCandidate({ id: "b", decision: "Aprobado" }),
      ],
    });
    const second = makeSnapshot({ candidates: [makeCandidate({ id: "c" })] });

    const byId = selectCandidatesById(first);

    expect(selectCandidatesById(first)).toBe(byId);
    expect(["a", "b", "c"].map((id) => byId.get(id)?.id)).toEqual([
      "a",
      "b",
      undefined,
    ]);
    expect(selectPendingReviewCount(first)).toBe(1);
    expect(selectCandidatesById(second).get("c")?.id).toBe("c");
    expect(selectCandidatesById(second).get("a")).toBeUndefined();
  });

  it("re-render their readers when the snapshot is replaced", () => {
    function Pending() {
      return <p>Pendientes: {useSelector(selectPendingReviewCount)}</p>;
    }
    renderWith(<Pending />);
    expect(screen.getByText("Pendientes: 0")).toBeInTheDocument();

    act(() =>
      store.apply(makeSnapshot({ candidates: [makeCandidate({ id: "x" })] })),
    );

    expect(screen.getByText("Pendientes: 1")).toBeInTheDocument();
  });
});
