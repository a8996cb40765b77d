import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { Snapshot } from "../core/contract";
import { installFakeBridge } from "../core/testing/fakeBridge";
import { held, installFakeServer, json } from "../core/testing/fakeServer";
import { createSnapshotStore, SnapshotProvider } from "../core/snapshot";
import {
  makeJobBoard,
  makeJobNeed,
  makePosition,
  makeSnapshot,
} from "../core/testing/snapshot";
import { CvUploadDialog } from "./CvUploadDialog";

const LIMIT = 15 * 1024 * 1024;

const snapshot = makeSnapshot({
  positions: [
    makePosition({ id: "p1", name: "Operador de Scoop", openRequirementsCount: 1 }),
    makePosition({ id: "p2", name: "Perforista", openRequirementsCount: 2 }),
  ],
  jobBoards: [makeJobBoard({ id: "s1", name: "Bumeran" })],
  jobNeeds: [
    makeJobNeed({ id: "r1", positionId: "p1" }),
    makeJobNeed({ id: "r2", positionId: "p2" }),
    makeJobNeed({ id: "r3", positionId: "p2" }),
  ],
});

/** The window's dialogs answer each choice in turn; files have the sizes given. */
function desktopWithFiles(choices: string[][], sizes: Record<string, number>) {
  const queue = [...choices];
  return installFakeBridge({
    "dialog.open": () => queue.shift() ?? null,
    read_file_bytes: (payload) => {
      const { path } = payload as { path: string };
      return new ArrayBuffer(sizes[path] ?? 10);
    },
  });
}

function open(
  props: Partial<Parameters<typeof CvUploadDialog>[0]> = {},
  held: Snapshot = snapshot,
) {
  const onClose = vi.fn();
  const store = createSnapshotStore();
  store.apply(held);
  render(
    <SnapshotProvider store={store}>
      <CvUploadDialog
        snapshot={snapshot}
        initialPositionId="p1"
        initialSourceId="s1"
        onClose={onClose}
        {...props}
      />
    </SnapshotProvider>,
  );
  const shown = () => store.getState().snapshot?.companyName;
  return { onClose, store, shown };
}

const unversioned = (companyName: string): Snapshot => {
  const { stateVersion: _, ...rest } = { ...snapshot, companyName };
  return rest as Snapshot;
};

const uploaded = (form: unknown) =>
  Object.fromEntries(
    [...(form as FormData).entries()].map(([name, value]) => [
      name,
      typeof value === "string" ? value : `${value.name} ${value.size} ${value.type}`,
    ]),
  );

// Many clicks each: a busy machine needs more than the default five seconds.
describe("the CV upload dialog", { timeout: 30_000 }, () => {
  it("sends the files it takes one by one, with the only open requirement, and applies each answer as it comes", async () => {
    const user = userEvent.setup();
    desktopWithFiles(
      [["/cv/justo.pdf", "/cv/grande.pdf", "/cv/foto.png"], ["/cv/justo.pdf"]],
      { "/cv/justo.pdf": LIMIT, "/cv/grande.pdf": LIMIT + 1 },
    );
    const answered: Snapshot = {
      ...snapshot,
      companyName: "Después",
      stateVersion: snapshot.stateVersion + 1,
    };
    const server = installFakeServer({
      "POST /api/cv-files": () =>
        json({ result: { message: "Postulación creada", candidateId: "c9" }, state: answered }),
    });
    const { onClose, shown } = open();

    expect(screen.queryByLabelText("Requerimiento *")).toBeNull();
    await user.click(screen.getByRole("button", { name: /Haz clic para elegir/ }));
    await user.click(screen.getByRole("button", { name: "Elegir archivos…" }));
    expect(screen.getAllByRole("listitem")).toHaveLength(3);
    expect(screen.getByText("Error: Formato no admitido (solo PDF, DOCX, TXT o RTF)")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Subir 2 archivos" }));
    await screen.findByRole("button", { name: "Listo" });

    expect(server.bodies("POST /api/cv-files").map(uploaded)).toEqual([
      {
        file: `justo.pdf ${LIMIT} application/pdf`,
        positionId: "p1",
        sourceId: "s1",
        requirementId: "r1",
        origin: "app",
      },
    ]);
    expect(screen.getByText("Creado. Postulación creada")).toBeInTheDocument();
    expect(screen.getByText("Error: El archivo supera el máximo de 15 MB")).toBeInTheDocument();
    expect(screen.getByText("3 de 3 procesados")).toBeInTheDocument();
    expect(
      screen.getByText(/^1 creados · 0 repetidos · 0 eliminados antes · 2 con error\./),
    ).toBeInTheDocument();

    expect(shown()).toBe("Después");
    await user.click(screen.getByRole("button", { name: "Listo" }));
    expect(onClose).toHaveBeenCalled();
  });

  it("checks the classification in order, and closes without a snapshot when every file was known", async () => {
    const user = userEvent.setup();
    desktopWithFiles([["/cv/a.txt", "/cv/b.txt"]], {});
    installFakeServer({
      "POST /api/cv-files": (request) =>
        (request.body as FormData).get("file") instanceof File &&
        ((request.body as FormData).get("file") as File).name === "a.txt"
          ? json({ detail: { message: "Ya existe", code: "duplicate", existing: { uploadedBy: "Ana", uploadedAt: "2025-11-25T17:45:00", path: "rrhh/a.txt" } } }, 409)
          : json({ detail: { message: "Eliminado antes", code: "deleted_before", existing: { deletedBy: "Luis", deletedAt: "" } } }, 409),
    });
    const { onClose, shown } = open({ initialPositionId: null, initialSourceId: null });

    await user.click(screen.getByRole("button", { name: "Elegir archivos…" }));
    const send = screen.getByRole("button", { name: "Subir 2 archivos" });
    await user.click(send);
    expect(screen.getByRole("alert")).toHaveTextContent("Elige el puesto al que postulan estos CV.");
    await user.selectOptions(screen.getByLabelText("Puesto *"), "p2");
    await user.click(send);
    expect(screen.getByRole("alert")).toHaveTextContent("Elige la fuente de donde vienen los CV.");
    await user.selectOptions(screen.getByLabelText("Fuente *"), "s1");
    await user.click(send);
    expect(screen.getByRole("alert")).toHaveTextContent("Este puesto tiene varios requerimientos abiertos: elige uno.");
    await user.selectOptions(screen.getByLabelText("Requerimiento *"), "r3");
    await user.click(send);

    await screen.findByRole("button", { name: "Listo" });
    expect(
      screen.getByText("Repetido: Ya existe — subido por Ana el 25/11/2025, 17:45 (rrhh/a.txt)"),
    ).toBeInTheDocument();
    expect(screen.getByText("Eliminado antes: Eliminado antes — eliminado por Luis el —")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(shown()).toBe(snapshot.companyName);
  });

  it("never puts back, with an upload that answers late, a snapshot loaded after it was sent", async () => {
    const user = userEvent.setup();
    desktopWithFiles([["/cv/a.pdf"]], {});
    const upload = held();
    installFakeServer({
      "POST /api/cv-files": () => upload.reply,
      "GET /api/state": () => json(unversioned("Recargado")),
    });
    const { onClose, store, shown } = open({}, unversioned("Antes"));

    await user.click(screen.getByRole("button", { name: "Elegir archivos…" }));
    await user.click(screen.getByRole("button", { name: "Subir 1 archivo" }));
    await screen.findByText("Subiendo…");
    await act(() => store.refresh());
    expect(shown()).toBe("Recargado");
    await act(async () =>
      upload.release(
        json({ result: { message: "Creado" }, state: unversioned("Subido") }),
      ),
    );
    await user.click(await screen.findByRole("button", { name: "Listo" }));

    expect(onClose).toHaveBeenCalled();
    expect(shown()).toBe("Recargado");
  });
});
