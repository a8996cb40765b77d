import { beforeEach, describe, expect, it } from "vitest";
import { deleteCv, uploadCv } from "../api";
import type { Snapshot } from "../contract";
import {
  held,
  installFakeServer,
  json,
  status,
  type FakeServer,
  type Reply,
} from "../testing/fakeServer";
import { makeSnapshot } from "../testing/snapshot";
import { createSnapshotStore, type SnapshotStore } from "./store";

const named = (companyName: string) => makeSnapshot({ companyName });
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

    for (const index of answered) {
      const { kind, release, done } = requests[index];
      release(answerOf(kind, named(labels[index])));
      await done;
    }

    expect(shown(store)).toBe(shows);
    expect(store.getState().serverOnline).toBe("yes");
  });

  it("a snapshot applied by hand counts as the newest", async () => {
    const poll = start("poll");
    store.apply(named("a mano"));
    poll.release(json(named("poll")));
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

  it("sends back the ETag of the snapshot it holds; a 304 keeps it", async () => {
    const first = named("primera");
    stateReplies.push(Promise.resolve(json(first, 200, { ETag: '"v1"' })));
    stateReplies.push(Promise.resolve(status(304)));

    await store.refresh();
    const before = store.getState().snapshot;
    await store.refresh();

    expect(
      server.to("GET /api/state").map((r) => r.headers["If-None-Match"]),
    ).toEqual([undefined, '"v1"']);
    expect(before).toEqual(first);
    expect(store.getState().snapshot).toBe(before);
  });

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
    stateReplies.push(Promise.resolve(json(named("x"), 200, { ETag: '"v1"' })));
    changeReplies.push(Promise.resolve(json({ state: named("cambio") })));
    stateReplies.push(Promise.resolve(json(named("y"), 200, { ETag: '"v2"' })));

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
