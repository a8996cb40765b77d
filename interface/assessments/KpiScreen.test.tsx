import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Snapshot } from "../core/contract";
import { createSnapshotStore, SnapshotProvider } from "../core/snapshot";
import { installFakeServer } from "../core/testing/fakeServer";
import { makeJobBoard, makeSnapshot } from "../core/testing/snapshot";
import { KpiScreen } from "./KpiScreen";

function show(snapshot: Snapshot) {
  render(
    <SnapshotProvider store={createSnapshotStore()}>
      <KpiScreen
        snapshot={snapshot}
        refresh={async () => {}}
        navigate={() => {}}
        initialCandidateId={null}
        initialPositionId={null}
      />
    </SnapshotProvider>,
  );
}

const bars = () =>
  screen.getByRole("img", { name: /Comparativa de propuestas/ });

describe("KPI processes screen", { timeout: 20_000 }, () => {
  it("without sources or requirements draws an empty 520-unit chart and sends nothing", () => {
    const server = installFakeServer();
    show(makeSnapshot());
    expect(bars()).toHaveAttribute("viewBox", "0 0 520 176");
    expect(
      [...bars().querySelectorAll("text")].map((t) => t.textContent),
    ).toEqual(["0", "5", "10"]);
    expect(screen.getByText("En 0 fuentes activas")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Registrar Propuesta" }));
    expect(server.requests).toEqual([]);
  });

  it("ranks sources by candidates, ties in snapshot order, with their shares", () => {
    show(
      makeSnapshot({
        jobBoards: [
          makeJobBoard({ id: "a", name: "Referidos internos", candidatesReceived: 4, shortlistedCount: 1 }),
          makeJobBoard({ id: "b", name: "LinkedIn", candidatesReceived: 8, proposalsSent: 3 }),
          makeJobBoard({ id: "c", name: "Bumeran", candidatesReceived: 4, active: false }),
          makeJobBoard({ id: "d", name: "Feria", candidatesReceived: 0 }),
        ],
      }),
    );
    const ranking = screen.getByRole("region", {
      name: "Fuentes: Propuestas Enviadas vs Candidatos Recibidos",
    });
    const rows = within(ranking).getAllByRole("listitem");
    expect(rows.map((row) => row.querySelector("strong")?.textContent)).toEqual([
      "LinkedIn",
      "Referidos internos",
      "Bumeran",
      "Feria",
    ]);
    expect(rows[1]).toHaveTextContent("Preselección: 25%");
    expect(rows[3]).toHaveTextContent("Preselección: 0%");
    const fills = rows.map(
      (row) => (row.querySelector(".tv-bars__fill") as HTMLElement).style.width,
    );
    expect(fills).toEqual(["100%", "50%", "50%", "0%"]);
    expect(screen.getByText("En 3 fuentes activas")).toBeInTheDocument();
    // Names under the bars: 13 characters stay whole, more are cut.
    const names = [...bars().querySelectorAll(".tv-as-bars__name")].map((t) => t.textContent);
    expect(names).toEqual(["LinkedIn", "Referidos in…", "Bumeran", "Feria"]);
  });
});
