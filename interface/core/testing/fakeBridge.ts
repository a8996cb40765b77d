import type { HostHeaders, HostPayload } from "../host";

type Answer = (
  payload: HostPayload | undefined,
  headers?: HostHeaders,
) => unknown;

export interface FakeBridge {
  files: Map<string, Record<string, unknown>>;
  calls: { command: string; payload?: HostPayload; headers?: HostHeaders }[];
  commands: (command: string) => unknown[];
}

/**
 * Installs a bridge whose store keeps files in memory; `answers` stands in
 * for any other command. Store files can be seeded through `files`.
 */
export function installFakeBridge(
  answers: Record<string, Answer> = {},
  files: Record<string, Record<string, unknown>> = {},
  serverAddress?: string,
): FakeBridge {
  const fake: FakeBridge = {
    files: new Map(Object.entries(files)),
    calls: [],
    commands: (name) =>
      fake.calls.filter((c) => c.command === name).map((c) => c.payload),
  };
  const fileOf = (payload: unknown) => {
    const { name } = payload as { name: string };
    if (!fake.files.has(name)) fake.files.set(name, {});
    return fake.files.get(name)!;
  };
  const store: Record<string, Answer> = {
    "store.load": (p) => void fileOf(p),
    "store.get": (p) => {
      const { key } = p as { key: string };
      const file = fileOf(p);
      return { present: key in file, value: file[key] ?? null };
    },
    "store.set": (p) => {
      const { key, value } = p as { key: string; value: unknown };
      fileOf(p)[key] = value;
    },
    "store.delete": (p) => void delete fileOf(p)[(p as { key: string }).key],
    "store.save": () => null,
  };
  window.__TREVANTO_BRIDGE__ = {
    invoke: async (command, payload, headers) => {
      fake.calls.push({ command, payload, headers });
      const answer = answers[command] ?? store[command];
      if (!answer) throw `Comando desconocido: ${command}`;
      return answer(payload, headers);
    },
    serverAddress,
  };
  return fake;
}
