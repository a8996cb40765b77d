import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ScanEntry } from "../core/host";
import type { SyncSummary } from "../core/syncSummary";
import { installFakeBridge, type FakeBridge } from "../core/testing/fakeBridge";
import {
  installFakeServer,
  json,
  type FakeServer,
} from "../core/testing/fakeServer";
import {
  makeJobBoard,
  makePosition,
  makeSnapshot,
} from "../core/testing/snapshot";

const snapshot = makeSnapshot({
  positions: [makePosition({ name: "Perforista", folderName: "perforista" })],
  jobBoards: [makeJobBoard({ name: "Bumeran", folderName: "bumeran" })],
});

const cv: ScanEntry = {
  positionFolder: "Perforista",
  sourceFolder: "Bumeran",
  path: "/cv/Perforista/Bumeran/cv.pdf",
  fileName: "cv.pdf",
  size: 1000,
  sha256: "a".repeat(64),
  extension: "pdf",
};

let entries: ScanEntry[] | "unreadable";
let checkStatus: string;
let uploadStatus: number;
let server: FakeServer;
let bridge: FakeBridge;
let announced: SyncSummary[];
const remember = (event: Event) =>
  announced.push((event as CustomEvent<SyncSummary>).detail);

beforeEach(() => {
  localStorage.clear();
  entries = [cv];
  checkStatus = "new";
  uploadStatus = 201;
  announced = [];
  window.addEventListener("trevanto:sync-summary", remember);
  server = installFakeServer({
    "POST /api/cv-files/check": ({ body }) => {
      const { items } = body as { items: object[] };
      return json({
        results: items.map((item) => ({ ...item, status: checkStatus })),
      });
    },
    "POST /api/cv-files": () => json({ result: {} }, uploadStatus),
  });
});

afterEach(() => {
  window.removeEventListener("trevanto:sync-summary", remember);
  document.getElementById("trevanto-sync-summary-host")?.remove();
});

async function openWith(
  config: Record<string, unknown>,
  reload = async () => undefined,
) {
  vi.resetModules();
  bridge = installFakeBridge(
    {
      scan_cv_folder: (payload) => {
        const { root } = payload as { root: string };
        if (entries === "unreadable")
          throw `La carpeta ${root} no existe o no es accesible`;
        return { rootUsed: root, entries, skipped: [] };
      },
      read_file_bytes: () => new Uint8Array([1]).buffer,
    },
    { "config.json": config },
  );
  const { ToastArea } = await import("../core/kit");
  const { autoSyncOnOpen } = await import("./autoSync");
  render(<ToastArea />);
  const refresh = vi.fn(reload);
  await act(() => autoSyncOnOpen(snapshot, refresh));
  return refresh;
}

const lastSummary = () =>
  JSON.parse(localStorage.getItem("trevanto.lastSyncSummary") ?? "null");

it.each([
  { case: "no folder", config: { syncOnOpen: true } },
  { case: "an empty folder text", config: { cvFolder: "", syncOnOpen: true } },
  { case: "syncOnOpen off", config: { cvFolder: "/cv", syncOnOpen: false } },
])("with $case nothing runs and nothing shows", async ({ config }) => {
  await openWith(config);

  expect(bridge.commands("scan_cv_folder")).toHaveLength(0);
  expect(server.requests).toHaveLength(0);
  expect(announced).toHaveLength(0);
  expect(lastSummary()).toBeNull();
  expect(screen.queryByRole("status")).not.toBeInTheDocument();
});

describe("a run at open", () => {
  it.each([
    {
      case: "uploading one",
      toast: "Sincronización: 1 nuevos, 0 repetidos.",
      role: "status",
      reloads: true,
    },
    {
      case: "finding nothing new",
      check: "duplicate",
      toast: "Sincronización: 0 nuevos, 1 repetidos.",
      role: "status",
    },
    {
      case: "failing one upload",
      upload: 500,
      toast: "Sincronización: 0 nuevos, 0 repetidos, 1 con error.",
      role: "alert",
    },
    {
      case: "an unreadable folder",
      scan: "unreadable" as const,
      toast:
        "Sincronización de la carpeta local: La carpeta /cv no existe o no es accesible",
      role: "alert",
    },
    { case: "an empty tree", scan: [] },
  ])("$case", async ({ scan, check, upload, toast, role, reloads }) => {
    entries = scan ?? [cv];
    checkStatus = check ?? "new";
    uploadStatus = upload ?? 201;

    const refresh = await openWith({ cvFolder: "/cv" });

    expect(bridge.commands("scan_cv_folder")).toEqual([{ root: "/cv" }]);
    expect(announced).toHaveLength(1);
    expect(announced[0]).toMatchObject({ root: "/cv", origin: "sync_local" });
    expect(lastSummary()).toEqual(announced[0]);
    if (toast) {
      const shown = screen.getByRole(role!);
      expect(shown).toHaveTextContent(`${toast}Ver detalle`);
    } else {
      expect(screen.queryByRole("status")).not.toBeInTheDocument();
      expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    }
    expect(refresh).toHaveBeenCalledTimes(reloads ? 1 : 0);
  });
});

it("leaves a failed reload to the next poll", async () => {
  const refresh = await openWith({ cvFolder: "/cv" }, () =>
    Promise.reject(new Error("sin red")),
  );

  expect(refresh).toHaveBeenCalledOnce();
  expect(screen.getByRole("status")).toHaveTextContent("1 nuevos");
});

it("opens the results dialog from Ver detalle in one page element of its own", async () => {
  entries = "unreadable";
  await openWith({ cvFolder: "/cv" });
  const details = within(screen.getByRole("alert")).getByRole("button", {
    name: "Ver detalle",
  });
  const dialog = () =>
    screen.getByRole("dialog", { name: "Resultado de la sincronización" });
  const errors = () =>
    within(dialog()).getByRole("button", { name: /^Errores/ });

  await userEvent.click(details);
  expect(
    within(dialog()).getByText(/^No se pudo leer la carpeta: La carpeta \/cv/),
  ).toBeInTheDocument();
  await userEvent.click(errors());
  expect(errors()).toHaveAttribute("aria-expanded", "false");

  await userEvent.click(details);
  expect(errors()).toHaveAttribute("aria-expanded", "true");
  await userEvent.click(
    within(dialog()).getAllByRole("button", { name: "Cerrar" })[1],
  );
  expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

  await userEvent.click(details);
  expect(dialog()).toBeInTheDocument();
  expect(document.querySelectorAll("#trevanto-sync-summary-host")).toHaveLength(
    1,
  );
});
