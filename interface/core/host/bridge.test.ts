import { afterEach, describe, expect, it } from "vitest";
import {
  HostError,
  invoke,
  loadStore,
  openTempFile,
  readFileBytes,
  saveFile,
} from "./bridge";

type Handler = (command: string, payload?: unknown) => unknown;

function installBridge(handler: Handler = () => null) {
  const calls: unknown[][] = [];
  window.__TREVANTO_BRIDGE__ = Object.freeze({
    invoke: (...args: unknown[]) => {
      calls.push(args);
      return new Promise((resolve) =>
        resolve(handler(args[0] as string, args[1])),
      );
    },
  });
  return calls;
}

afterEach(() => {
  delete window.__TREVANTO_BRIDGE__;
});

describe("loadStore", () => {
  it("loads each file once and reads absent keys as undefined", async () => {
    const calls = installBridge((command, payload) => {
      if (command !== "store.get") return null;
      const { key } = payload as { key: string };
      if (key === "theme") return { present: true, value: "claro" };
      if (key === "cleared") return { present: true, value: null };
      return { present: false, value: null };
    });

    const [first, second] = await Promise.all([
      loadStore("config.json"),
      loadStore("config.json"),
    ]);
    const third = await loadStore("config.json");

    expect(second).toBe(first);
    expect(third).toBe(first);
    expect(await first.get("theme")).toBe("claro");
    expect(await first.get("cleared")).toBeNull();
    expect(await first.get("missing")).toBeUndefined();
    expect(calls.filter(([command]) => command === "store.load")).toEqual([
      ["store.load", { name: "config.json" }, undefined],
    ]);
  });

  it("tries again after a failed load", async () => {
    let loads = 0;
    installBridge((command) => {
      if (command === "store.load" && ++loads === 1) throw "Disco lleno";
      return null;
    });

    await expect(loadStore("retry.json")).rejects.toThrow("Disco lleno");
    await expect(loadStore("retry.json")).resolves.toBeDefined();
    expect(loads).toBe(2);
  });
});

describe("invoke failures", () => {
  it.each([
    {
      when: "the host rejects with its text",
      bridge: true,
      reason: "No se encontró la carpeta «C:\\CV»",
      type: HostError,
      message: "No se encontró la carpeta «C:\\CV»",
    },
    {
      when: "the host fails without text",
      bridge: true,
      reason: new TypeError("boom"),
      type: Error,
      message: "Error inesperado en la aplicación de escritorio (ping).",
    },
    {
      when: "there is no bridge",
      bridge: false,
      reason: null,
      type: HostError,
      message: "Función disponible solo en la aplicación de escritorio",
    },
  ])("$when", async ({ bridge, reason, type, message }) => {
    if (bridge)
      installBridge(() => {
        throw reason;
      });

    const error = await invoke("ping").catch((e: unknown) => e);

    expect(error).toBeInstanceOf(type);
    expect(error instanceof HostError).toBe(type === HostError);
    expect((error as Error).message).toBe(message);
  });
});

describe("raw bytes", () => {
  const name = "Informe final/ñandú 100%.pdf";
  const encoded = "Informe%20final%2F%C3%B1and%C3%BA%20100%25.pdf";

  it.each([
    {
      command: "save_file",
      header: "x-path",
      send: (bytes: Uint8Array) => saveFile(name, bytes),
    },
    {
      command: "open_temp_file",
      header: "x-file-name",
      send: (bytes: Uint8Array) => openTempFile(name, bytes),
    },
  ])(
    "$command sends the bytes as they are",
    async ({ command, header, send }) => {
      const calls = installBridge();
      const bytes = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x00, 0xff]);

      await send(bytes);

      expect(calls).toHaveLength(1);
      const [sentCommand, body, headers] = calls[0];
      expect(sentCommand).toBe(command);
      expect(body).toBe(bytes);
      expect(Array.from(body as Uint8Array)).toEqual([
        0x25, 0x50, 0x44, 0x46, 0x00, 0xff,
      ]);
      expect(headers).toEqual({ [header]: encoded });
    },
  );

  it("reads a raw answer back as bytes", async () => {
    installBridge(() => new Uint8Array([1, 2, 250]).buffer);

    expect(Array.from(await readFileBytes("C:\\CV\\a.pdf"))).toEqual([
      1, 2, 250,
    ]);
  });
});
