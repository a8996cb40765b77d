import { render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { installFakeBridge } from "./core/testing/fakeBridge";
import { makeSnapshot } from "./core/testing/snapshot";

afterEach(() => {
  delete window.__TREVANTO_BRIDGE__;
  vi.unstubAllGlobals();
});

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
});

it("synchronises the configured CV folder once the first snapshot is in hand", async () => {
  installFakeBridge(
    {
      scan_cv_folder: () => {
        throw "La carpeta /cv no existe o no es accesible";
      },
    },
    {
      "session.json": { token: "t-ana" },
      "config.json": { cvFolder: "/cv", syncOnOpen: true },
    },
  );
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) =>
      new URL(url).pathname === "/api/state"
        ? Response.json(makeSnapshot())
        : Response.json({ fullName: "Ana Quispe", jobTitle: "Analista" }),
    ),
  );
  vi.resetModules();
  const { App } = await import("./App");

  render(<App />);

  expect(await screen.findByRole("alert")).toHaveTextContent(
    "Sincronización de la carpeta local: La carpeta /cv no existe o no es accesible",
  );
});
