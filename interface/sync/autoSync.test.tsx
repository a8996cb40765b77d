import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Snapshot } from "../core/contract";
import type { ScanEntry } from "../core/host";
import type { SyncSummary } from "../core/syncSummary";
import { installFakeBridge, type FakeBridge } from "../core/testing/fakeBridge";
import { makeSnapshot } from "../core/testing/snapshot";

const snapshot = makeSnapshot({
  positions: [{ id: "pos1", name: "Perforista", folderName: "perforista" }],
  jobBoards: [{ id: "b1", name: "Bumeran", folderName: "bumeran" }],
} as unknown as Partial<Snapshot>);
const fresh = makeSnapshot({ companyName: "Recargada" });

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
let stateCalls: number;
let bridge: FakeBridge;
let announced: SyncSummary[];
const remember = (event: Event) =>
  announced.push((event as CustomEvent<SyncSummary>).detail);

beforeEach(() => {
  localStorage.clear();
  entries = [cv];
  checkStatus = "new";
  uploadStatus = 201;
  stateCalls = 0;
  announced = [];
  window.addEventListener("trevanto:sync-summary", remember);
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const path = new URL(url).pathname;
      if (path === "/api/cv-files/check") {
        const { items } = JSON.parse(init.body as string);
        return Response.json({
          results: items.map((item: object) => ({
            ...item,
            status: checkStatus,
          })),
        });
      }
      if (path === "/api/cv-files")
        return Response.json({}, { status: uploadStatus });
      if (path === "/api/state") {
        stateCalls += 1;
        return Response.json(fresh);
      }
      return new Response(null, { status: 404 });
    }),
  );
});

afterEach(() => {
  window.removeEventListener("trevanto:sync-summary", remember);
  vi.unstubAllGlobals();
  delete window.__TREVANTO_BRIDGE__;
  document.getElementById("trevanto-sync-summary-host")?.remove();
});

async function openWith(config: Record<string, unknown>) {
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
  const applySnapshot = vi.fn();
  await act(() => autoSyncOnOpen(snapshot, applySnapshot));
  return applySnapshot;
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
  expect(fetch).not.toHaveBeenCalled();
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

    const applySnapshot = await openWith({ cvFolder: "/cv" });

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
    expect(stateCalls).toBe(reloads ? 1 : 0);
    expect(applySnapshot.mock.calls).toEqual(reloads ? [[fresh]] : []);
  });
});

it("ignores a failed reload", async () => {
  vi.mocked(fetch).mockImplementation(async (url) =>
    new URL(String(url)).pathname === "/api/state"
      ? new Response(null, { status: 500 })
      : Response.json({ results: [] }, { status: 201 }),
  );

  const applySnapshot = await openWith({ cvFolder: "/cv" });

  expect(applySnapshot).not.toHaveBeenCalled();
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
