import { act, render, screen, within } from "@testing-library/react";
import { createRef } from "react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { Candidate, Snapshot } from "../core/contract";
import { SnapshotProvider, createSnapshotStore } from "../core/snapshot";
import { installFakeServer, json } from "../core/testing/fakeServer";
import {
  makeCandidate,
  makeJobNeed,
  makeSnapshot,
} from "../core/testing/snapshot";
import { DecisionPanel, type DecisionPanelHandle } from "./DecisionPanel";

function show(application: Candidate, snapshot: Snapshot) {
  const store = createSnapshotStore();
  store.apply(snapshot);
  const view = render(
    <SnapshotProvider store={store}>
      <DecisionPanel application={application} snapshot={snapshot} />
    </SnapshotProvider>,
  );
  const rerender = (next: Candidate) =>
    view.rerender(
      <SnapshotProvider store={store}>
        <DecisionPanel application={next} snapshot={snapshot} />
      </SnapshotProvider>,
    );
  const current = () => store.getState().snapshot;
  return { current, rerender };
}

const box = () =>
  within(screen.getByRole("region", { name: "Decisión humana" }));
const buttonNames = () =>
  box()
    .getAllByRole("button")
    .map((button) => button.textContent);

describe("the decision panel", { timeout: 30_000 }, () => {
  it.each([
    ["Pendiente de revisión", ["De acuerdo con la IA (Aprobar)", "Aprobar", "Rechazar"]],
    ["Aprobado", ["De acuerdo con la IA (Aprobar)", "Contratar", "Rechazar"]],
    ["Rechazado", ["De acuerdo con la IA (Aprobar)", "Aprobar"]],
    ["Contratado", ["De acuerdo con la IA (Aprobar)", "Aprobar", "Rechazar"]],
  ] as const)("from %s offers only %j", (decision, names) => {
    installFakeServer();
    const application = makeCandidate({ decision, aiVerdict: "Pre-aprobado", requirementId: "r1" });
    show(application, makeSnapshot({ candidates: [application], jobNeeds: [makeJobNeed({ id: "r1" })] }));
    expect(buttonNames()).toEqual(names);
    const agree = box().getByRole("button", { name: "De acuerdo con la IA (Aprobar)" });
    expect(agree).toHaveProperty("disabled", decision === "Aprobado");
  });

  it("hires against another open requirement once its own was covered", async () => {
    const user = userEvent.setup();
    const application = makeCandidate({ id: "c1", positionId: "pos1", decision: "Aprobado", requirementId: "full" });
    const snapshot = makeSnapshot({
      candidates: [application],
      jobNeeds: [
        makeJobNeed({ id: "full", title: "Cubierto", status: "Cubierto", vacancies: 1, filledCount: 1 }),
        makeJobNeed({ id: "free", title: "Nuevo frente" }),
      ],
    });
    const answered = makeSnapshot({ companyName: "Después" });
    const server = installFakeServer({
      "POST /api/candidates/c1/decision": () => json({ state: answered }),
    });
    const { current } = show(application, snapshot);

    const choice = box().getByLabelText("Requerimiento que se cubre al contratar");
    expect(within(choice).getAllByRole("option").map((o) => o.textContent)).toEqual([
      "Elegir requerimiento…",
      "Nuevo frente · 0/2 plazas · 25/11/2025",
    ]);
    await user.click(box().getByRole("button", { name: "Contratar" }));
    expect(box().getByRole("alert")).toHaveTextContent(
      "Para contratar, elige el requerimiento cuya plaza se cubre.",
    );
    expect(server.requests).toHaveLength(0);

    await user.selectOptions(choice, "free");
    await user.type(box().getByLabelText("Puntaje (0-100)"), "150");
    await user.click(box().getByRole("button", { name: "Contratar" }));
    expect(server.bodies("POST /api/candidates/c1/decision")).toMatchObject([
      { decision: "Contratado", requirementId: "free", managerScore: 100 },
    ]);
    expect(current()).toEqual(answered);
  });

  it("shows the server's refusal to reclassify in its error line, and a new application clears it", async () => {
    const user = userEvent.setup();
    const application = makeCandidate({ id: "c1", aiStatus: "Clasificado" });
    const applied = installFakeServer({
      "POST /api/candidates/c1/reclassify": () =>
        json({ detail: "La IA está desactivada: actívala para reclasificar la postulación." }, 409),
    });
    const shown = makeSnapshot({ candidates: [application] });
    const { current, rerender } = show(application, shown);

    await user.click(screen.getByRole("button", { name: "Reclasificar con IA" }));
    expect(await box().findByRole("alert")).toHaveTextContent(
      "La IA está desactivada: actívala para reclasificar la postulación.",
    );
    expect(applied.to("POST /api/candidates/c1/reclassify")).toHaveLength(1);
    expect(current()).toBe(shown);

    rerender(makeCandidate({ id: "c2" }));
    expect(box().queryByRole("alert")).toBeNull();
  });
});

describe("the decision panel's handle for the review keys", () => {
  function withHandle(application: Candidate) {
    const store = createSnapshotStore();
    const snapshot = makeSnapshot({ candidates: [application] });
    store.apply(snapshot);
    const handle = createRef<DecisionPanelHandle>();
    render(
      <SnapshotProvider store={store}>
        <DecisionPanel application={application} snapshot={snapshot} handle={handle} />
      </SnapshotProvider>,
    );
    return handle;
  }

  it("records a key's decision with the typed notes, and no toast of its own", async () => {
    const server = installFakeServer({
      "POST /api/candidates/c1/decision": () => json({ state: makeSnapshot() }),
    });
    const handle = withHandle(makeCandidate({ id: "c1" }));
    act(() => handle.current!.focusNotes());
    const notes = screen.getByLabelText("Notas del evaluador");
    expect(notes).toHaveFocus();
    await userEvent.setup().type(notes, "Sin licencia");
    let recorded = false;
    await act(async () => {
      recorded = await handle.current!.decide("Rechazado");
    });
    expect(recorded).toBe(true);
    expect(server.bodies("POST /api/candidates/c1/decision")).toMatchObject([
      { decision: "Rechazado", managerNotes: "Sin licencia" },
    ]);
  });

  it.each([
    ["decide", "Aprobado", "No se puede pasar de «Aprobado» a «Aprobado»."],
    ["openHire", "Rechazado", "No se puede pasar de «Rechazado» a «Contratado»."],
  ] as const)("%s from %s says why in the error line and sends nothing", async (call, decision, text) => {
    const server = installFakeServer();
    const handle = withHandle(makeCandidate({ id: "c1", decision }));
    await act(async () => {
      if (call === "decide") expect(await handle.current!.decide("Aprobado")).toBe(false);
      else handle.current!.openHire();
    });
    expect(box().getByText(text)).toBeVisible();
    expect(server.requests).toHaveLength(0);
  });
});
