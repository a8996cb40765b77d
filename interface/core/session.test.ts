import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "./testing/fakeBridge";

async function fresh() {
  vi.resetModules();
  return import("./session");
}

beforeEach(() => localStorage.clear());

describe("token", () => {
  it("lives under token in session.json on the desktop", async () => {
    const fake = installFakeBridge({}, { "session.json": { token: "t-1" } });
    const { getToken, setToken } = await fresh();

    expect(await getToken()).toBe("t-1");
    await setToken("t-2");
    expect(fake.files.get("session.json")).toEqual({ token: "t-2" });
    await setToken("");
    expect(fake.files.get("session.json")).toEqual({});
    expect(await getToken()).toBeNull();
  });

  it("lives under tv-token in the browser", async () => {
    localStorage.setItem("tv-token", "t-1");
    const { getToken, setToken } = await fresh();

    expect(await getToken()).toBe("t-1");
    await setToken(null);
    expect(localStorage.getItem("tv-token")).toBeNull();
    await setToken("t-3");
    expect(localStorage.getItem("tv-token")).toBe("t-3");
  });

  it("reads the storage once and is null when the store fails", async () => {
    const fake = installFakeBridge({
      "store.get": () => Promise.reject("sin acceso"),
    });
    const { getToken } = await fresh();

    expect(await getToken()).toBeNull();
    expect(await getToken()).toBeNull();
    expect(fake.commands("store.get")).toHaveLength(1);
  });
});

describe("unauthorized broadcast", () => {
  it("calls every listener once until a new token re-arms it", async () => {
    const { fireUnauthorized, onUnauthorized, setToken } = await fresh();
    const heard: (string | undefined)[] = [];
    onUnauthorized(() => {
      throw new Error("listener roto");
    });
    onUnauthorized((message) => heard.push(message));

    fireUnauthorized();
    fireUnauthorized("otra vez");
    await setToken("nuevo");
    fireUnauthorized("Sesión cerrada");

    expect(heard).toEqual([undefined, "Sesión cerrada"]);
  });

  it("stops calling a removed listener", async () => {
    const { fireUnauthorized, onUnauthorized } = await fresh();
    const listener = vi.fn();
    onUnauthorized(listener)();
    fireUnauthorized();
    expect(listener).not.toHaveBeenCalled();
  });
});
