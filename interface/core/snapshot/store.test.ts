import { beforeEach, describe, expect, it } from "vitest";
import {
  deleteCv,
  holdState,
  loadAuditPage,
  logIn,
  updatePerson,
  uploadCv,
} from "../api";
import type { Snapshot } from "../contract";
import {
  fakeState,
  held,
  installFakeServer,
  json,
  status,
  type FakeServer,
  type Reply,
} from "../testing/fakeServer";
import { makeCandidate, makeSnapshot } from "../testing/snapshot";
import { createSnapshotStore, type SnapshotStore } from "./store";

const named = (companyName: string, stateVersion?: number) => {
  const snapshot = makeSnapshot({ companyName });
  return stateVersion === undefined ? snapshot : { ...snapshot, stateVersion };
};
const unversioned = (name: string): Snapshot => {
  const { stateVersion: _, ...rest } = named(name);
  return rest as Snapshot;
};
const shown = (store: SnapshotStore) =>
  store.getState().snapshot?.companyName ?? null;

let server: FakeServer;
let store: SnapshotStore;
// Answers to come, taken in order by the requests of each route.
let stateReplies: Promise<Reply>[];
let changeReplies: Promise<Reply>[];

beforeEach(() => {
  localStorage.clear();
  stateReplies = [];
  changeReplies = [];
  server = installFakeServer({
    "GET /api/state": () => stateReplies.shift()!,
    "DELETE /api/cv-files/f1": () => changeReplies.shift()!,
  });
  store = createSnapshotStore();
});

// Waits for what a stream's line brings, for a second at most.
async function until(condition: () => boolean) {
  for (let i = 0; i < 100 && !condition(); i++) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  expect(condition()).toBe(true);
}

/** A request started now whose answer the test releases later. */
function start(kind: "poll" | "change") {
  const { reply, release } = held();
  if (kind === "poll") {
    stateReplies.push(reply);
    return { done: store.refresh(), release };
  }
  changeReplies.push(reply);
  return {
    done: store.change(() => deleteCv("f1")).catch(() => undefined),
    release,
  };
}

const answerOf = (kind: "poll" | "change", snapshot: Snapshot) =>
  kind === "poll" ? json(snapshot) : json({ state: snapshot });

describe("ordering", () => {
  it.each([
    {
      case: "a late poll answer does not undo a newer change",
      started: ["poll", "change"],
      answered: [1, 0],
      shows: "change",
    },
    {
      case: "a change answered after a newer poll gives way to the poll",
      started: ["change", "poll"],
      answered: [1, 0],
      shows: "poll",
    },
    {
      case: "answers in the order asked apply one after the other",
      started: ["poll", "change"],
      answered: [0, 1],
      shows: "change",
    },
    {
      case: "of two polls the newer wins whatever the order of answers",
      started: ["poll", "poll"],
      answered: [1, 0],
      shows: "poll 1",
    },
    {
      case: "of two changes the newer wins whatever the order of answers",
      started: ["change", "change"],
      answered: [1, 0],
      shows: "change 1",
    },
  ] as const)("$case", async ({ started, answered, shows }) => {
    const requests = started.map((kind) => ({ kind, ...start(kind) }));
    const labels = started.map((kind, index) =>
      started.filter((k) => k === kind).length > 1 ? `${kind} ${index}` : kind,
    );

    // What a later request reads is the server's later version.
    for (const index of answered) {
      const { kind, release, done } = requests[index];
      release(answerOf(kind, named(labels[index], index + 1)));
      await done;
    }

    expect(shown(store)).toBe(shows);
    expect(store.getState().serverOnline).toBe("yes");
  });

  it.each([
    { poll: 4, shows: "a mano" },
    { poll: 5, shows: "a mano" },
    { poll: 6, shows: "poll" },
  ])(
    "a snapshot applied by hand at 5 and a poll answering $poll: $shows",
    async ({ poll: version, shows }) => {
      const poll = start("poll");
      store.apply(named("a mano", 5));
      poll.release(json(named("poll", version)));
      await poll.done;

      expect(shown(store)).toBe(shows);
    },
  );

  it("without versions the request started last wins", async () => {
    const poll = start("poll");
    store.apply(unversioned("a mano"));
    poll.release(json(unversioned("poll")));
    await poll.done;

    expect(shown(store)).toBe("a mano");
  });

  it("an older failed poll neither hides a newer answer nor marks the server down", async () => {
    const older = start("poll");
    const newer = start("poll");
    newer.release(json(named("nueva")));
    await newer.done;
    older.release("down");
    await older.done;

    expect(store.getState()).toMatchObject({
      snapshot: { companyName: "nueva" },
      serverOnline: "yes",
      loadError: null,
    });
  });
});

describe("loads", () => {
  it.each([
    {
      reply: () => "down" as const,
      online: "no",
      error: /^No se pudo conectar con el servidor/,
    },
    {
      reply: () => status(500),
      online: "pending",
      error: /^Error interno del servidor \(500\)\.$/,
    },
  ])("a failed first load shows $error", async ({ reply, online, error }) => {
    stateReplies.push(Promise.resolve(reply()));

    await store.refresh();

    expect(store.getState()).toMatchObject({
      snapshot: null,
      serverOnline: online,
    });
    expect(store.getState().loadError).toMatch(error);
  });

  it.each([
    { held: "versioned", second: "/api/state?since=7", match: undefined },
    { held: "unversioned", second: "/api/state", match: '"v1"' },
  ])(
    "a $held snapshot is polled for with $second, If-None-Match $match; a 304 keeps it",
    async ({ held, second, match }) => {
      const first =
        held === "versioned" ? named("primera", 7) : unversioned("primera");
      stateReplies.push(Promise.resolve(json(first, 200, { ETag: '"v1"' })));
      stateReplies.push(Promise.resolve(status(304)));

      await store.refresh();
      const before = store.getState().snapshot;
      await store.refresh();

      const sent = server.to("GET /api/state");
      expect(sent.map((r) => r.url.replace(location.origin, ""))).toEqual([
        "/api/state",
        second,
      ]);
      expect(sent.map((r) => r.headers["If-None-Match"])).toEqual([
        undefined,
        match,
      ]);
      expect(before).toEqual(first);
      expect(store.getState().snapshot).toBe(before);
    },
  );

  it("a 304 after a failed poll says the server is back", async () => {
    stateReplies.push(Promise.resolve(json(named("x"), 200, { ETag: '"v1"' })));
    stateReplies.push(Promise.resolve("down" as const));
    stateReplies.push(Promise.resolve(status(304)));

    await store.refresh();
    await store.refresh();
    expect(store.getState().serverOnline).toBe("no");
    await store.refresh();

    expect(store.getState()).toMatchObject({
      serverOnline: "yes",
      loadError: null,
      snapshot: { companyName: "x" },
    });
  });

  it("drops the ETag once a change brings the snapshot", async () => {
    stateReplies.push(
      Promise.resolve(json(unversioned("x"), 200, { ETag: '"v1"' })),
    );
    changeReplies.push(Promise.resolve(json({ state: unversioned("cambio") })));
    stateReplies.push(
      Promise.resolve(json(unversioned("y"), 200, { ETag: '"v2"' })),
    );

    await store.refresh();
    await store.change(() => deleteCv("f1"));
    await store.refresh();

    expect(
      server.to("GET /api/state").map((r) => r.headers["If-None-Match"]),
    ).toEqual([undefined, undefined]);
    expect(shown(store)).toBe("y");
  });
});

describe("changes", () => {
  it("answers the whole answer and leaves the snapshot when it has no state", async () => {
    store.apply(named("antes"));
    server.on("POST /api/cv-files", () =>
      json({ result: { message: "Registrado." } }, 201),
    );
    const file = new File(["%PDF"], "cv.pdf");

    const answer = await store.change(() =>
      uploadCv({ file, positionId: "p", sourceId: "s", origin: "sync_local" }),
    );

    expect(answer).toEqual({ result: { message: "Registrado." } });
    expect(shown(store)).toBe("antes");
  });

  it("lets a failure through and keeps the snapshot", async () => {
    store.apply(named("antes"));
    changeReplies.push(Promise.resolve(json({ detail: "No existe" }, 404)));

    await expect(store.change(() => deleteCv("f1"))).rejects.toThrow(
      "No existe",
    );
    expect(shown(store)).toBe("antes");
  });

  it("tells its subscribers of every change", async () => {
    const heard: (string | null)[] = [];
    store.subscribe(() => heard.push(shown(store)));
    changeReplies.push(Promise.resolve(json({ state: named("uno") })));

    await store.change(() => deleteCv("f1"));
    store.apply(named("dos"));

    expect(heard).toEqual(["uno", "dos"]);
  });
});

describe("deltas", () => {
  const start = () => ({
    ...makeSnapshot({
      candidates: ["1", "2", "3"].map((id) =>
        makeCandidate({ id, fullName: `Persona ${id}` }),
      ),
    }),
    stateVersion: 10,
  });
  const renamed = (snapshot: Snapshot, id: string, fullName: string) => ({
    candidates: snapshot.candidates.map((c) =>
      c.id === id ? { ...c, fullName } : c,
    ),
  });
  const names = () =>
    store.getState().snapshot!.candidates.map((c) => c.fullName);

  let state: ReturnType<typeof fakeState>;
  beforeEach(async () => {
    state = fakeState(start());
    server.on("GET /api/state", state.load);
    server.on("DELETE /api/cv-files/f1", (request) => state.answer(request));
    await store.refresh();
  });

  it("a poll takes what changed and keeps every other record as it was", async () => {
    const before = store.getState().snapshot!;
    state.commit((s) => ({ ...renamed(s, "2", "Nueva"), companyName: "Sur" }));

    await store.refresh();

    const after = store.getState().snapshot!;
    expect(server.to("GET /api/state")[1].query.get("since")).toBe("10");
    expect(after).toEqual(state.current());
    expect(after.candidates[0]).toBe(before.candidates[0]);
    expect(after.candidates[2]).toBe(before.candidates[2]);
    expect(after.positions).toBe(before.positions);
  });

  it.each([
    { via: "store.change", send: () => store.change(() => deleteCv("f1")) },
    { via: "the endpoint alone", send: () => deleteCv("f1") },
  ])("a changing call through $via names the version and gets the whole state", async ({ send }) => {
    const undo = holdState(store);
    server.on("DELETE /api/cv-files/f1", (request) => {
      state.commit((s) => ({ candidates: s.candidates.slice(1) }));
      return state.answer(request, { deleted: true });
    });

    const answer = await send();
    undo();

    const [sent] = server.to("DELETE /api/cv-files/f1");
    expect(sent.headers["X-Trevanto-Since"]).toBe("10");
    expect(answer).toMatchObject({ deleted: true, stateDelta: { since: 10 } });
    expect(answer.state).toEqual(state.current());
  });

  it("a change applies its delta to the store", async () => {
    const undo = holdState(store);
    state.commit((s) => renamed(s, "3", "Cambiada"));
    await store.change(() => deleteCv("f1"));
    undo();

    expect(names()).toEqual(["Persona 1", "Persona 2", "Cambiada"]);
    expect(store.getState().snapshot!.stateVersion).toBe(11);
  });

  it("a delta older than the snapshot held is left alone", async () => {
    const late = held();
    server.on("GET /api/state", () => late.reply);
    const poll = store.refresh();
    const now = state.current();
    store.apply({ ...now, ...renamed(now, "1", "Nueva"), stateVersion: 12 });

    late.release(
      json({ stateVersion: 11, since: 10, values: { companyName: "Vieja" } }),
    );
    await poll;

    expect(store.getState().snapshot).toMatchObject({
      stateVersion: 12,
      companyName: "Minera Andina S.A.",
    });
    expect(names()[0]).toBe("Nueva");
  });

  it("a delta from past the snapshot held makes it load the whole", async () => {
    state.commit((s) => renamed(s, "1", "Entera"));
    let first = true;
    server.on("GET /api/state", (request) => {
      if (!first) return state.load(request);
      first = false;
      return json({ stateVersion: 11, since: 10.5, values: {} });
    });

    await store.refresh();

    const urls = server.to("GET /api/state").map((r) => r.query.toString());
    expect(urls.slice(1)).toEqual(["since=10", ""]);
    expect(store.getState().snapshot).toEqual(state.current());
  });

  it("a held request carries each change as it commits, until the server ends it", async () => {
    const holding = store.hold(1);
    await until(() => server.to("GET /api/state").length === 2);
    state.commit((s) => renamed(s, "1", "Primera"));
    await until(() => names()[0] === "Primera");
    state.commit((s) => ({ ...renamed(s, "2", "Segunda"), companyName: "Sur" }));
    await until(() => names()[1] === "Segunda");

    expect(await holding).toBe("changed");
    expect(server.to("GET /api/state")[1].query.toString()).toBe(
      "since=10&wait=1&stream=1",
    );
    expect(store.getState().snapshot).toEqual(state.current());
    expect(store.getState().serverOnline).toBe("yes");
  });

  it("a streamed delta that does not reach the snapshot held ends the stream and loads the whole", async () => {
    state.commit((s) => renamed(s, "1", "Entera"));
    server.on("GET /api/state", (request) => {
      if (!request.query.has("stream")) return state.load(request);
      const line = { stateVersion: 11, since: 10.5, values: {} };
      return new Response(`${JSON.stringify(line)}\n`, {
        headers: { "Content-Type": "application/x-ndjson" },
      });
    });

    expect(await store.hold(25)).toBe("changed");

    const urls = server.to("GET /api/state").map((r) => r.query.toString());
    expect(urls.slice(1)).toEqual(["since=10&wait=25&stream=1", ""]);
    expect(store.getState().snapshot).toEqual(state.current());
  });

  it("a held stream given up takes no later change", async () => {
    const giving = new AbortController();
    const holding = store.hold(25, giving.signal);
    await until(() => server.to("GET /api/state").length === 2);
    state.commit((s) => renamed(s, "1", "Vista"));
    await until(() => names()[0] === "Vista");

    giving.abort();
    expect(await holding).toBe("cancelled");
    state.commit((s) => renamed(s, "2", "No vista"));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(names()).toEqual(["Vista", "Persona 2", "Persona 3"]);
  });

  it("a server gone back to an older version is believed, not asked forever", async () => {
    server.on("GET /api/state", () =>
      json({ ...named("Otra base", 3), stateVersion: 3 }),
    );

    await store.refresh();

    expect(store.getState().snapshot).toMatchObject({
      stateVersion: 3,
      companyName: "Otra base",
    });
  });

  it("a server that forgot the version held sends the whole snapshot", async () => {
    state.commit((s) => renamed(s, "1", "Olvidada"));
    state.forget();
    state.commit((s) => renamed(s, "2", "Otra"));
    const undo = holdState(store);

    await store.change(() => deleteCv("f1"));
    undo();

    expect(store.getState().snapshot).toEqual(state.current());
  });
});

describe("the version named on changing calls", () => {
  beforeEach(() => {
    server.on("*", () => json({}));
    store.apply({ ...makeSnapshot(), stateVersion: 7 });
  });

  it.each([
    { call: () => deleteCv("f1"), since: "7" },
    { call: () => updatePerson("p1", { phone: "1" }), since: "7" },
    {
      call: () =>
        uploadCv({
          file: new File(["x"], "a.pdf"),
          positionId: "p",
          sourceId: "s",
          origin: "app",
        }),
      since: "7",
    },
    { call: () => loadAuditPage({}, { limit: 1, offset: 0 }), since: undefined },
    { call: () => logIn("a@b.pe", "x"), since: undefined },
  ])("%# sends $since", async ({ call, since }) => {
    const undo = holdState(store);
    await call().catch(() => undefined);
    undo();
    await call().catch(() => undefined);

    const [held, loose] = server.requests.slice(-2);
    expect(held.headers["X-Trevanto-Since"]).toBe(since);
    expect(loose.headers["X-Trevanto-Since"]).toBeUndefined();
  });
});
