import { render, screen } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import type { ScanResult } from "./core/host";
import { installFakeBridge } from "./core/testing/fakeBridge";
import {
  fakeState,
  installFakeServer,
  json,
} from "./core/testing/fakeServer";
import {
  makeJobBoard,
  makePosition,
  makeSnapshot,
} from "./core/testing/snapshot";


it.each([
  { mode: "desktop", bridge: true, address: "http://127.0.0.1:8787" },
  { mode: "browser", bridge: false, address: window.location.origin },
])("in $mode mode signs in against $address", async ({ bridge, address }) => {
  if (bridge) installFakeBridge();
  vi.resetModules();
  const { App } = await import("./App");

  render(<App />);

  expect(
    await screen.findByRole("heading", { name: "Ingresar" }),
  ).toBeInTheDocument();
  expect(await screen.findByText(address)).toBeInTheDocument();
  expect(screen.getByText(/Servidor:/)).toBeInTheDocument();
  // A fresh import of the whole application, every screen with it, takes seconds on a
  // loaded machine.
}, 30_000);

const cv = {
  positionFolder: "Perforista",
  sourceFolder: "Bumeran",
  path: "/cv/Perforista/Bumeran/cv.pdf",
  fileName: "cv.pdf",
  size: 4,
  sha256: "a".repeat(64),
  extension: "pdf",
};

it.each([
  {
    case: "an unreadable folder",
    scan: () => {
      throw "La carpeta /cv no existe o no es accesible";
    },
    role: "alert",
    toast:
      "Sincronización de la carpeta local: La carpeta /cv no existe o no es accesible",
    loads: 1,
  },
  {
    case: "one new CV, then loads the snapshot again",
    scan: (): ScanResult => ({ rootUsed: "/cv", entries: [cv], skipped: [] }),
    role: "status",
    toast: "Sincronización: 1 nuevos, 0 repetidos.",
    loads: 2,
  },
])(
  "synchronises the configured CV folder once the first snapshot is in hand: $case",
  async ({ scan, role, toast, loads }) => {
    installFakeBridge(
      {
        scan_cv_folder: scan,
        read_file_bytes: () => new Uint8Array([37, 80, 68, 70]).buffer,
      },
      {
        "session.json": { token: "t-ana" },
        "config.json": { cvFolder: "/cv", syncOnOpen: true },
      },
    );
    const state = fakeState(
      makeSnapshot({
        positions: [makePosition({ name: "Perforista" })],
        jobBoards: [makeJobBoard({ name: "Bumeran" })],
      }),
    );
    const server = installFakeServer({
      "GET /api/auth/me": () =>
        json({ fullName: "Ana Quispe", jobTitle: "Analista" }),
      "GET /api/state": state.load,
      "POST /api/cv-files/check": () => json({ results: [] }),
      "POST /api/cv-files": () => json({ result: {} }, 201),
    });
    vi.resetModules();
    const { App } = await import("./App");

    render(<App />);

    const shown = await screen.findByText(toast);
    expect(shown.closest(`[role=${role}]`)).toHaveTextContent(toast);
    // Loads, not the request the shell keeps waiting for changes.
    const loaded = () =>
      server.to("GET /api/state").filter((r) => !r.query.has("wait"));
    await vi.waitFor(() => expect(loaded()).toHaveLength(loads));
  },
);
