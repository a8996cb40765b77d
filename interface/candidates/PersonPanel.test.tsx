import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, expect, it } from "vitest";
import type { Candidate, Snapshot } from "../core/contract";
import { createSnapshotStore, SnapshotProvider } from "../core/snapshot";
import { installFakeServer, json, type FakeServer } from "../core/testing/fakeServer";
import { makeCandidate, makeSnapshot } from "../core/testing/snapshot";
import { PersonPanel } from "./PersonPanel";

let server: FakeServer;
const ana = makeCandidate({ id: "a1", personId: "p1", phone: "111", firstNames: "Ana", lastNames: "Ruiz" });
const luis = makeCandidate({ id: "a2", personId: "p2", phone: "222" });
const snapshot = makeSnapshot({ candidates: [ana, luis] });

function panel(application: Candidate, shown: Snapshot = snapshot) {
  const store = createSnapshotStore();
  store.apply(shown);
  return (
    <SnapshotProvider store={store}>
      <PersonPanel application={application} snapshot={shown} />
    </SnapshotProvider>
  );
}

beforeEach(() => {
  localStorage.clear();
  server = installFakeServer();
});

it("another application ends the edit and drops what was typed", async () => {
  const { rerender } = render(panel(ana));
  await userEvent.click(screen.getByRole("button", { name: "Editar" }));
  await userEvent.clear(screen.getByLabelText("Teléfono"));
  await userEvent.type(screen.getByLabelText("Teléfono"), "999");
  rerender(panel(luis));
  expect(screen.queryByLabelText("Teléfono")).not.toBeInTheDocument();
  expect(screen.getByText("222")).toBeInTheDocument();
  await userEvent.click(screen.getByRole("button", { name: "Editar" }));
  expect(screen.getByLabelText("Teléfono")).toHaveValue("222");
});

it("keeps a refused e-mail from the server and says why beside the field", async () => {
  server.on("PATCH /api/persons/p1", () => json({ state: snapshot }));
  render(panel(ana));
  await userEvent.click(screen.getByRole("button", { name: "Editar" }));
  await userEvent.type(screen.getByLabelText("Email"), "a@b");
  expect(screen.getByLabelText("Email")).toHaveAccessibleDescription("El correo electrónico no es válido.");
  await userEvent.click(screen.getByRole("button", { name: "Guardar" }));
  expect(server.to("PATCH /api/persons/p1")).toHaveLength(0);

  await userEvent.type(screen.getByLabelText("Email"), ".pe");
  await userEvent.click(screen.getByRole("button", { name: "Guardar" }));
  expect(server.bodies("PATCH /api/persons/p1")).toEqual([
    expect.objectContaining({ email: "a@b.pe", fullName: "Ana Ruiz", phone: "111" }),
  ]);
  expect(await screen.findByRole("button", { name: "Editar" })).toBeInTheDocument();
});
