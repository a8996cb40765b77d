import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AiQueue, Snapshot } from "../contract";
import {
  fakeState,
  installFakeServer,
  json,
  status,
  type FakeServer,
  type FakeState,
} from "../testing/fakeServer";
import { makeCandidate, makeSnapshot } from "../testing/snapshot";
import { aiQueueText } from "./aiQueue";
import type { ScreenProps } from "./sections";
import type { ShellProps } from "./Shell";

let answer: Snapshot | "down" | number;
let visibility: DocumentVisibilityState;
let server: FakeServer;
// The server's versions, from the snapshot `answer` last held.
let versions: { from: Snapshot; state: FakeState } | null;

const stateCalls = () => server.to("GET /api/state").length;
// "since=V&wait=25" of each GET /api/state, "" for a whole load.
const stateQueries = () =>
  server.to("GET /api/state").map((request) => request.query.toString());

function serverState(): FakeState {
  const snapshot = answer as Snapshot;
  if (versions?.from !== snapshot) {
    versions = { from: snapshot, state: fakeState(snapshot) };
  }
  return versions.state;
}

function startServer() {
  versions = null;
  server = installFakeServer({
    "GET /api/auth/me": () =>
      json({ fullName: "Ana Quispe", jobTitle: "Analista" }),
    "GET /api/state": (request) => {
      if (answer === "down") return "down";
      if (typeof answer === "number") return status(answer);
      return serverState().load(request);
    },
  });
}

// A server from before versions: the whole snapshot and its ETag.
function unversioned(snapshot: Snapshot): Snapshot {
  const { stateVersion: _, ...rest } = snapshot;
  return rest as Snapshot;
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

interface Modules {
  api: typeof import("../api");
  snapshot: typeof import("../snapshot");
}

// Modules are loaded afresh for each test; a screen that uses them must
// take the same copies as the shell.
async function renderShell(
  props: Partial<ShellProps> | ((modules: Modules) => Partial<ShellProps>) = {},
) {
  vi.resetModules();
  localStorage.setItem("tv-token", "t-ana");
  const { AuthProvider, SignInGate } = await import("../auth");
  const { Shell } = await import(".");
  const modules = {
    api: await import("../api"),
    snapshot: await import("../snapshot"),
  };
  const given = typeof props === "function" ? props(modules) : props;
  render(
    <AuthProvider>
      <SignInGate>
        <Shell {...given} />
      </SignInGate>
    </AuthProvider>,
  );
  await settle();
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  answer = makeSnapshot();
  visibility = "visible";
  Object.defineProperty(document, "visibilityState", {
    configurable: true,
    get: () => visibility,
  });
  window.scrollTo = vi.fn();
  startServer();
});

describe("held requests", () => {
  it("keep one request open while visible, ask again after each answer and nothing while hidden", async () => {
    await renderShell();
    const version = serverState().current().stateVersion;
    const held = `since=${version}&wait=25&stream=1`;
    expect(stateQueries()).toEqual(["", held]);

    await act(() => vi.advanceTimersByTimeAsync(25_000));
    expect(stateQueries()).toEqual(["", held]);
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(stateQueries()).toEqual(["", held, held]);

    visibility = "hidden";
    document.dispatchEvent(new Event("visibilitychange"));
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(stateCalls()).toBe(3);
    expect(server.to("GET /api/state")[2].init.signal?.aborted).toBe(true);

    visibility = "visible";
    document.dispatchEvent(new Event("visibilitychange"));
    await settle();
    expect(stateQueries()).toEqual(["", held, held, held]);
  });

  it("show each of another window's changes as it commits, on the one request held", async () => {
    await renderShell();
    const held = `since=${serverState().current().stateVersion}&wait=25&stream=1`;
    await act(() => vi.advanceTimersByTimeAsync(3_000));

    serverState().commit(() => ({ companyName: "Minera del Sur" }));
    await settle();
    expect(screen.getByText("Minera del Sur")).toBeInTheDocument();
    serverState().commit(() => ({ companyName: "Minera del Norte" }));
    await settle();
    expect(screen.getByText("Minera del Norte")).toBeInTheDocument();
    expect(stateQueries()).toEqual(["", held]);

    // The server ends the stream when its time is up: asked again from the
    // version reached.
    await act(() => vi.advanceTimersByTimeAsync(22_500));
    const version = serverState().current().stateVersion;
    expect(stateQueries()).toEqual([
      "",
      held,
      `since=${version}&wait=25&stream=1`,
    ]);
  });

  it("while failing, give way to the 30-second poll and are tried again after pauses that double", async () => {
    const times: number[] = [];
    const start = Date.now();
    server.on("GET /api/state", (request) => {
      times.push(Math.round((Date.now() - start) / 1000));
      if (answer === "down") return "down";
      return serverState().load(request);
    });
    await renderShell();
    answer = "down";
    await act(() => vi.advanceTimersByTimeAsync(61_000));

    const held = (request: { query: URLSearchParams }) =>
      request.query.has("wait");
    const sent = server.to("GET /api/state");
    const at = (wanted: boolean) =>
      sent.flatMap((r, i) => (held(r) === wanted ? [times[i]] : []));
    // The first held request ends at 25 s; its successor fails at once.
    expect(at(true)).toEqual([0, 25, 27, 31, 39, 55]);
    expect(at(false)).toEqual([0, 30, 60]);
    expect(screen.getByText("Sin conexión con el servidor")).toBeInTheDocument();

    // The retry at 87 s answers; the poll's tick at 90 s is not needed.
    answer = makeSnapshot();
    await act(() => vi.advanceTimersByTimeAsync(32_000));
    expect(screen.getByText("Servidor conectado")).toBeInTheDocument();
    const after = server.to("GET /api/state").slice(sent.length);
    expect(after.map((r) => [held(r), times[sent.length + after.indexOf(r)]]))
      .toEqual([[true, 87], [true, 88]]);
  });
});

describe("polling a server without versions", () => {
  beforeEach(() => {
    answer = unversioned(makeSnapshot());
    server.on("GET /api/state", () =>
      answer === "down" ? "down" : json(answer),
    );
  });

  it("loads every 30 seconds and skips the ticks while the page is hidden", async () => {
    await renderShell();
    expect(stateCalls()).toBe(1);

    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(stateCalls()).toBe(2);

    visibility = "hidden";
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(stateCalls()).toBe(2);

    visibility = "visible";
    await act(() => vi.advanceTimersByTimeAsync(29_999));
    expect(stateCalls()).toBe(2);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(stateCalls()).toBe(3);
  });

  it("polls with the ETag of the snapshot in hand, keeps it on a 304 and drops it after a change", async () => {
    server.on("GET /api/state", ({ headers }) =>
      headers["If-None-Match"] === '"v1"'
        ? status(304)
        : json(answer, 200, { ETag: '"v1"' }),
    );
    server.on("DELETE /api/cv-files/f1", () =>
      json({ state: unversioned(makeSnapshot({ companyName: "Cambiada" })) }),
    );
    await renderShell(({ api, snapshot }) => ({
      sections: {
        screens: {
          candidatos: function Candidates() {
            const { run } = snapshot.useChange();
            return (
              <button
                type="button"
                onClick={() => run(() => api.deleteCv("f1"))}
              >
                Eliminar CV
              </button>
            );
          },
        },
      },
    }));

    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(screen.getByText("Servidor conectado")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Eliminar CV" }));
    await settle();
    expect(screen.getByText("Cambiada")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(30_000));

    expect(
      server.to("GET /api/state").map((r) => r.headers["If-None-Match"]),
    ).toEqual([undefined, '"v1"', undefined]);
    expect(screen.getByText("Minera Andina S.A.")).toBeInTheDocument();
  });
});

describe("server pill", () => {
  it("after a failed poll shows the server as unreachable until the next answer", async () => {
    await renderShell();
    expect(screen.getByText("Servidor conectado")).toBeInTheDocument();

    answer = "down";
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(
      screen.getByText("Sin conexión con el servidor"),
    ).toBeInTheDocument();
    expect(
      screen.getByRole("heading", { name: "Candidatos" }),
    ).toBeInTheDocument();

    answer = makeSnapshot();
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(screen.getByText("Servidor conectado")).toBeInTheDocument();
  });

  it("asks nothing more once the user signs out", async () => {
    await renderShell();
    const before = stateCalls();
    fireEvent.click(screen.getByRole("button", { name: "Cerrar sesión" }));
    await settle();

    await act(() => vi.advanceTimersByTimeAsync(90_000));
    expect(stateCalls()).toBe(before);
    expect(server.to("GET /api/state").at(-1)!.init.signal?.aborted).toBe(
      true,
    );
    expect(
      screen.getByRole("heading", { name: "Ingresar" }),
    ).toBeInTheDocument();
  });
});

describe("loading", () => {
  it("with the server down shows the load error, and Reintentar recovers", async () => {
    answer = "down";
    await renderShell();

    const card = screen.getByRole("alert");
    expect(within(card).getByRole("heading")).toHaveTextContent(
      "No se pudo cargar la información",
    );
    expect(card).toHaveTextContent(
      /No se pudo conectar con el servidor \(.+\)\./,
    );

    answer = makeSnapshot();
    fireEvent.click(screen.getByRole("button", { name: "Reintentar" }));
    await settle();
    expect(
      screen.getByRole("navigation", { name: "Navegación principal" }),
    ).toBeInTheDocument();
  });

  it("shows the loading card until the first answer", async () => {
    server.on("GET /api/state", () => new Promise(() => undefined));
    await renderShell();
    expect(screen.getByRole("status")).toHaveTextContent("Cargando Trevanto…");
  });

  it("hands the first snapshot to the opening hook once", async () => {
    const onOpen = vi.fn();
    await renderShell({ sections: { screens: {}, onOpen } });
    await act(() => vi.advanceTimersByTimeAsync(60_000));

    expect(onOpen).toHaveBeenCalledOnce();
    expect(onOpen.mock.calls[0][0]).toEqual(answer);
    const before = stateCalls();
    await act(() => onOpen.mock.calls[0][1]());
    expect(stateCalls()).toBe(before + 1);
  });
});

describe("header", () => {
  it("counts pending reviews on Requerimientos", async () => {
    answer = makeSnapshot({
      candidates: [
        makeCandidate({ id: "a" }),
        makeCandidate({ id: "b", decision: "Aprobado" }),
        makeCandidate({ id: "c" }),
      ],
    });
    await renderShell();
    expect(
      screen.getByRole("button", {
        name: "Requerimientos, 2 pendientes de revisión",
      }),
    ).toBeInTheDocument();
  });

  it("offers the four other sections under Más and takes the chosen one's name", async () => {
    await renderShell();
    const nav = screen.getByRole("navigation", {
      name: "Navegación principal",
    });

    fireEvent.click(within(nav).getByRole("button", { name: "Más" }));
    const choices = within(nav)
      .getAllByRole("listitem")
      .map((item) => item.textContent);
    expect(choices).toEqual([
      "Procesos KPI",
      "Reportes",
      "Bitácora",
      "Configuración",
      "Cuentas",
    ]);
    fireEvent.click(within(nav).getByRole("button", { name: "Bitácora" }));

    expect(
      screen.getByRole("heading", { name: "Bitácora" }),
    ).toBeInTheDocument();
    expect(within(nav).queryByRole("listitem")).not.toBeInTheDocument();
    const more = within(nav).getByRole("button", { name: "Bitácora" });
    expect(more).toHaveAttribute("aria-current", "page");

    fireEvent.click(more);
    fireEvent.mouseDown(document.body);
    expect(within(nav).queryByRole("listitem")).not.toBeInTheDocument();
  });

  it("a header section clears the candidate a screen navigated with", async () => {
    function Candidates({ navigate }: ScreenProps) {
      return (
        <button
          type="button"
          onClick={() => navigate("requerimientos", "c9", "pos2")}
        >
          Ver requerimiento
        </button>
      );
    }
    function Requirements({
      initialCandidateId,
      initialPositionId,
    }: ScreenProps) {
      return <p>Inicial: {`${initialCandidateId}/${initialPositionId}`}</p>;
    }
    await renderShell({
      sections: {
        screens: { candidatos: Candidates, requerimientos: Requirements },
      },
    });

    fireEvent.click(screen.getByRole("button", { name: "Ver requerimiento" }));
    expect(screen.getByText("Inicial: c9/pos2")).toBeInTheDocument();
    expect(window.scrollTo).toHaveBeenCalledWith({
      top: 0,
      behavior: "instant",
    });

    fireEvent.click(screen.getByRole("button", { name: "Requerimientos" }));
    expect(screen.getByText("Inicial: null/null")).toBeInTheDocument();
  });
});

describe("status strip", () => {
  const queue: AiQueue = {
    aiEnabled: true,
    queued: 3,
    processing: 0,
    errors: 0,
    sinIa: 0,
    pausedUntil: null,
    model: null,
  };
  const paused = new Date(2025, 10, 25, 17, 45).toISOString();

  it.each([
    [{}, "IA: 3 en cola"],
    [
      { processing: 1, errors: 2 },
      "IA: 3 en cola · 1 procesando · 2 con error",
    ],
    [{ errors: 1 }, "IA: 3 en cola · 1 con error"],
    [{ pausedUntil: paused }, "IA: 3 en cola · pausada hasta 17:45"],
    [{ aiEnabled: false, processing: 4 }, "IA desactivada"],
    [
      { aiEnabled: false, pausedUntil: paused },
      "IA desactivada · pausada hasta 17:45",
    ],
  ])("AI queue %j reads %j", (change, text) => {
    expect(aiQueueText({ ...queue, ...change })).toBe(text);
  });

  it("names the user, the model and the server", async () => {
    answer = makeSnapshot({ aiQueue: { ...queue, model: "modelo-2" } });
    await renderShell();

    expect(screen.getByText(/Sesión:/)).toHaveTextContent(
      "Sesión: Ana Quispe (Analista)",
    );
    expect(screen.getByText("IA: 3 en cola")).toHaveAttribute(
      "title",
      "Modelo: modelo-2",
    );
    expect(screen.getByText("Servidor conectado")).toHaveAttribute(
      "title",
      window.location.origin,
    );
  });

  it("switches the large text on and off and remembers it", async () => {
    await renderShell();
    const root = document.documentElement;
    expect(root).toHaveAttribute("data-large-text", "false");

    fireEvent.click(
      screen.getByRole("button", { name: "Texto Grande", pressed: false }),
    );
    expect(root).toHaveAttribute("data-large-text", "true");
    expect(localStorage.getItem("tv-large-text")).toBe("1");

    fireEvent.click(
      screen.getByRole("button", { name: "Texto Estándar", pressed: true }),
    );
    expect(root).toHaveAttribute("data-large-text", "false");
    expect(localStorage.getItem("tv-large-text")).toBe("0");
  });
});

describe("wipe shortcut", () => {
  it.each([
    {
      keys: { ctrlKey: true, altKey: true, code: "KeyB", key: "b" },
      opens: true,
    },
    {
      keys: { ctrlKey: true, altKey: true, code: "KeyB", key: "∫" },
      opens: true,
    },
    {
      keys: { ctrlKey: true, altKey: true, code: "KeyN", key: "b" },
      opens: false,
    },
    {
      keys: {
        ctrlKey: true,
        altKey: true,
        shiftKey: true,
        code: "KeyB",
        key: "B",
      },
      opens: false,
    },
    {
      keys: {
        ctrlKey: true,
        altKey: true,
        metaKey: true,
        code: "KeyB",
        key: "b",
      },
      opens: false,
    },
    { keys: { ctrlKey: true, code: "KeyB", key: "b" }, opens: false },
  ])("$keys opens the wipe dialog: $opens", async ({ keys, opens }) => {
    // The shell's own copy of the snapshot module, loaded after the reset.
    let useStore: () => { apply: (s: Snapshot) => void } = () => {
      throw new Error("rendered before the shell");
    };
    function WipeDialog({ onDone }: { onDone: () => void }) {
      const store = useStore();
      return (
        <div role="dialog" aria-label="Borrar">
          <button
            type="button"
            onClick={() => {
              store.apply(makeSnapshot({ companyName: "Vacía" }));
              onDone();
            }}
          >
            Borrar
          </button>
        </div>
      );
    }
    await renderShell(({ snapshot }) => {
      useStore = snapshot.useSnapshotStore;
      return { WipeDialog };
    });
    const heard = vi.fn();
    document.body.addEventListener("keydown", heard);

    fireEvent.keyDown(document.body, keys);

    expect(screen.queryByRole("dialog", { name: "Borrar" }) !== null).toBe(
      opens,
    );
    expect(heard).toHaveBeenCalledTimes(opens ? 0 : 1);
    if (!opens) return;
    fireEvent.click(screen.getByRole("button", { name: "Borrar" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByText("Vacía")).toBeInTheDocument();
  });
});

it("sections without their screen yet say so", async () => {
  await renderShell();
  fireEvent.click(screen.getByRole("button", { name: "Organigrama" }));

  expect(
    screen.getByRole("heading", { name: "Organigrama" }),
  ).toBeInTheDocument();
  expect(
    screen.getByText("Esta sección aún no está disponible"),
  ).toBeInTheDocument();
});
