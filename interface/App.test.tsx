import { render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { App } from "./App";

afterEach(() => {
  delete window.__TREVANTO_BRIDGE__;
});

it.each([
  { bridge: true, mode: "Modo escritorio" },
  { bridge: false, mode: "Modo navegador" },
])("shows $mode", ({ bridge, mode }) => {
  if (bridge) window.__TREVANTO_BRIDGE__ = { invoke: async () => null };

  render(<App />);

  expect(screen.getByRole("heading", { name: "Trevanto" })).toBeInTheDocument();
  expect(screen.getByText(mode)).toBeInTheDocument();
});
