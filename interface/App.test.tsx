import { render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { installFakeBridge } from "./core/testing/fakeBridge";

afterEach(() => {
  delete window.__TREVANTO_BRIDGE__;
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
