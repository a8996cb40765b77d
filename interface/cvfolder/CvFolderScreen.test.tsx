import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Snapshot } from "../core/contract";
import type { ScanEntry } from "../core/host";
import { installFakeBridge, type FakeBridge } from "../core/testing/fakeBridge";
import {
  held,
  installFakeServer,
  json,
} from "../core/testing/fakeServer";
import {
  makeJobBoard,
  makePosition,
  makeSnapshot,
} from "../core/testing/snapshot";

const snapshot = makeSnapshot({
  positions: [
    makePosition({ id: "p1", name: "Perforista", folderName: "perforista", openRequirementsCount: 1 }),
    makePosition({ id: "p2", name: "Geólogo", folderName: "geologo", openRequirementsCount: 2 }),
    makePosition({ id: "p3", name: "Chofer", folderName: "chofer", openRequirementsCount: 1 }),
    makePosition({ id: "p4", name: "Vigía", folderName: "vigia", openRequirementsCount: 0 }),
  ],
  jobBoards: [
    makeJobBoard({ id: "s1", name: "Bumeran", folderName: "bumeran", active: true }),
    makeJobBoard({ id: "s2", name: "Aviso", folderName: "aviso", active: false }),
    makeJobBoard({ id: "s3", name: "LinkedIn", folderName: "linkedin", active: true }),
  ],
});

const cv = (name: string): ScanEntry => ({
  positionFolder: "perforista",
  sourceFolder: "bumeran",
  path: `/cv/rrhh/perforista/bumeran/${name}`,
  fileName: name,
  size: 10,
  sha256: name.padEnd(64, "0"),
  extension: "pdf",
});

const HEADING_ACTIONS = ["Subir CVs", "Importar carpeta", "Sincronizar ahora", "Crear estructura local"];
let bridge: FakeBridge | null;

beforeEach(() => {
  localStorage.clear();
  bridge = null;
});
afterEach(() => {
  delete window.__TREVANTO_BRIDGE__;
  vi.unstubAllGlobals();
});

async function open(config: Record<string, unknown> | null, answers = {}) {
  vi.resetModules();
  if (config) {
    bridge = installFakeBridge(
      {
        scan_cv_folder: () => ({ rootUsed: "/cv/rrhh", entries: [cv("a.pdf"), cv("b.pdf")], skipped: [] }),
        read_file_bytes: () => new Uint8Array([37, 80, 68, 70]).buffer,
        ...answers,
      },
      { "config.json": config },
    );
  }
  const { CvFolderScreen } = await import("./CvFolderScreen");
  const { createSnapshotStore, SnapshotProvider } = await import("../core/snapshot");
  const { DialogHost } = await import("../core/shell/dialogs");
  const store = createSnapshotStore();
  store.apply(snapshot);
  const navigate = vi.fn();
  const refresh = vi.fn(async () => undefined);
  render(
    <SnapshotProvider store={store}>
      <DialogHost>
        <CvFolderScreen
          snapshot={snapshot as Snapshot}
          refresh={refresh}
          navigate={navigate}
          initialCandidateId={null}
          initialPositionId={null}
        />
      </DialogHost>
    </SnapshotProvider>,
  );
  return { navigate, refresh };
}

// The heading's, which comes first (the empty list offers "Subir CVs" too).
const button = (name: string) => screen.getAllByRole("button", { name })[0];

// The first test loads the whole screen afresh, which takes seconds on a busy machine.
describe("the local-folder actions", { timeout: 30_000 }, () => {
  it("are absent in a browser, which says they need the desktop application", async () => {
    await open(null);
    expect(screen.getByText(/solo están disponibles en la aplicación de escritorio/)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Sincronizar ahora" })).toBeNull();
    expect(button("Subir CVs")).toBeEnabled();
  });

  it("send a synchronisation without a local folder to the settings", async () => {
    const { navigate } = await open({});
    await userEvent.click(button("Sincronizar ahora"));
    expect(navigate).toHaveBeenCalledWith("configuracion");
    expect(screen.getByText("Primero elige la carpeta local de CVs en Configuración.")).toBeInTheDocument();
    expect(bridge!.commands("scan_cv_folder")).toHaveLength(0);
  });

  it("synchronise with progress, disabled meanwhile, then show the results", async () => {
    const uploads: ReturnType<typeof held>[] = [];
    const server = installFakeServer({
      "POST /api/cv-files/check": ({ body }) =>
        json({ results: (body as { items: object[] }).items.map((i) => ({ ...i, status: "new" })) }),
      "POST /api/cv-files": () => {
        const upload = held();
        uploads.push(upload);
        return upload.reply;
      },
    });
    const { refresh } = await open({ cvFolder: "/cv", syncOnOpen: false });
    await screen.findByText("/cv");
    expect(screen.getByText("Sincronización manual")).toBeInTheDocument();
    // The last run's line has its place before there is one, so the run's end moves nothing.
    const lastRun = screen.getByText("Todavía no se importó ni sincronizó una carpeta desde este equipo.").parentElement!;

    await userEvent.click(button("Sincronizar ahora"));
    await screen.findByText("0 / 2 archivos");
    expect(screen.getByText("Sincronizando carpeta local…")).toBeInTheDocument();
    for (const name of HEADING_ACTIONS) expect(button(name)).toBeDisabled();
    await waitFor(() => expect(uploads).toHaveLength(2));
    await act(async () => uploads[0].release(json({ result: {} })));
    await screen.findByText("1 / 2 archivos");
    await act(async () => uploads[1].release(json({ result: {} })));

    const dialog = await screen.findByRole("dialog", { name: "Resultado de la sincronización" });
    expect(within(dialog).getByText("Se revisaron 2 archivos en la carpeta.")).toBeInTheDocument();
    expect(refresh).toHaveBeenCalled();
    expect(server.bodies("POST /api/cv-files")).toHaveLength(2);
    for (const name of HEADING_ACTIONS) expect(button(name)).toBeEnabled();
    await userEvent.click(within(dialog).getAllByRole("button", { name: "Cerrar" })[0]);
    expect(within(lastRun).getByText(/^Última sincronización \(.*\): 2 nuevos, 0 repetidos\.$/)).toBeInTheDocument();
    await userEvent.click(within(lastRun).getByRole("button", { name: "Ver detalle" }));
    expect(screen.getByRole("dialog", { name: "Resultado de la sincronización" })).toBeInTheDocument();
  });

  it("show a run that ended elsewhere while the screen is open", async () => {
    await open({ cvFolder: "/cv" });
    const summary = {
      root: "/x", origin: "importacion", scanned: 1, uploaded: 0, duplicates: 1, deletedBefore: 0,
      unmatchedFolders: [], skipped: [], errors: [], uploadedFiles: [], duplicateFiles: [],
      deletedBeforeFiles: [], finishedAt: "2025-03-10T13:00:00Z",
    };
    act(() => {
      window.dispatchEvent(new CustomEvent("trevanto:sync-summary", { detail: summary }));
    });
    expect(screen.getByText(/^Última importación \(.*\): 0 nuevos, 1 repetidos\.$/)).toBeInTheDocument();
  });

  it.each([
    { created: 1, text: "Estructura lista en /cv/rrhh: 1 carpeta nueva (3 puestos × 2 fuentes)." },
    { created: 9, text: "Estructura lista en /cv/rrhh: 9 carpetas nuevas (3 puestos × 2 fuentes)." },
    { created: "No se pudo crear /cv/rrhh/chofer", text: "No se pudo crear la estructura: No se pudo crear /cv/rrhh/chofer" },
  ])("create the local tree inside the folder's rrhh: $text", async ({ created, text }) => {
    await open(
      { cvFolder: "/cv" },
      {
        create_folder_structure: () => {
          if (typeof created === "string") throw created;
          return created;
        },
      },
    );
    await screen.findByText("/cv");
    await userEvent.click(button("Crear estructura local"));
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(bridge!.commands("create_folder_structure")).toEqual([
      {
        root: "/cv/rrhh",
        folders: [
          ["perforista", "bumeran"], ["perforista", "linkedin"],
          ["geologo", "bumeran"], ["geologo", "linkedin"],
          ["chofer", "bumeran"], ["chofer", "linkedin"],
        ],
      },
    ]);
  });
});
