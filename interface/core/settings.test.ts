import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "./testing/fakeBridge";

const BUNDLED = "http://127.0.0.1:8787";

async function fresh() {
  vi.resetModules();
  return import("./settings");
}

beforeEach(() => localStorage.clear());

describe("server address", () => {
  it.each([
    [
      "  rrhh.minera.pe/ ",
      "http://rrhh.minera.pe",
      "Usa https:// para servidores remotos",
    ],
    ["localhost:8787", "http://localhost:8787", null],
    ["HTTPS://rrhh.minera.pe///", "HTTPS://rrhh.minera.pe", null],
    ["Http://127.0.0.1:9000/", "Http://127.0.0.1:9000", null],
    ["[::1]:8787", "http://[::1]:8787", null],
    [
      "http://rrhh.minera.pe",
      "http://rrhh.minera.pe",
      "Usa https:// para servidores remotos",
    ],
    ["mi servidor", "http://mi servidor", "La URL del servidor no es válida"],
    ["https://", "https:", "La URL del servidor no es válida"],
  ])("%j normalises to %j and checks as %j", async (text, normal, message) => {
    const { normaliseServerAddress, checkServerAddress } = await fresh();
    expect(normaliseServerAddress(text)).toBe(normal);
    expect(checkServerAddress(text)).toBe(message);
  });

  it.each([
    { mode: "desktop", bridge: true, address: BUNDLED },
    { mode: "browser", bridge: false, address: window.location.origin },
  ])("an empty text gives the $mode default", async ({ bridge, address }) => {
    if (bridge) installFakeBridge();
    const { normaliseServerAddress } = await fresh();
    expect(normaliseServerAddress("  ")).toBe(address);
  });
});

describe("desktop settings", () => {
  it("ignores a stored server address and drops it on the next save", async () => {
    const fake = installFakeBridge(
      {},
      {
        "config.json": {
          apiBaseUrl: "https://otro.pe",
          cvFolder: "C:\\CV",
          syncOnOpen: false,
        },
      },
    );
    const { loadSettings, saveSettings } = await fresh();

    expect(await loadSettings()).toEqual({
      apiBaseUrl: BUNDLED,
      cvFolder: "C:\\CV",
      syncOnOpen: false,
    });
    await saveSettings({ cvFolder: null });

    expect(fake.files.get("config.json")).toEqual({
      cvFolder: null,
      syncOnOpen: false,
    });
    expect(fake.commands("store.load")).toHaveLength(1);
  });

  it("starts with no folder and sync on open", async () => {
    installFakeBridge();
    const { loadSettings } = await fresh();
    expect(await loadSettings()).toEqual({
      apiBaseUrl: BUNDLED,
      cvFolder: null,
      syncOnOpen: true,
    });
  });

  it("keeps the saved values for the run when the store fails", async () => {
    installFakeBridge({ "store.load": () => Promise.reject("Disco lleno") });
    const { loadSettings, saveSettings } = await fresh();

    await expect(saveSettings({ cvFolder: "D:\\rrhh" })).resolves.toMatchObject(
      { cvFolder: "D:\\rrhh" },
    );
    expect(await loadSettings()).toMatchObject({
      cvFolder: "D:\\rrhh",
      syncOnOpen: true,
    });
  });
});

describe("browser settings", () => {
  it("reads and writes the whole record under tv-config", async () => {
    localStorage.setItem(
      "tv-config",
      JSON.stringify({ cvFolder: "/home/cv", apiBaseUrl: "https://x.pe" }),
    );
    const { loadSettings, saveSettings } = await fresh();

    expect(await loadSettings()).toMatchObject({
      cvFolder: "/home/cv",
      syncOnOpen: true,
    });
    await saveSettings({ syncOnOpen: false });

    expect(JSON.parse(localStorage.getItem("tv-config")!)).toEqual({
      apiBaseUrl: window.location.origin,
      cvFolder: "/home/cv",
      syncOnOpen: false,
    });
  });

  it("takes unreadable text as nothing stored", async () => {
    localStorage.setItem("tv-config", "{roto");
    const { loadSettings } = await fresh();
    expect(await loadSettings()).toMatchObject({
      cvFolder: null,
      syncOnOpen: true,
    });
  });
});
