import { vi } from "vitest";
import type { Snapshot, StateDelta } from "../contract";

/** What a route answers: a response, or "down" for a server out of reach. */
export type Reply = Response | "down";

export interface RecordedRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  url: string;
  headers: Record<string, string>;
  // Parsed JSON, the FormData as sent, or undefined without a body.
  body: unknown;
  init: RequestInit;
}

export type Handler = (request: RecordedRequest) => Reply | Promise<Reply>;

/** Keyed "METHOD /path", e.g. "GET /api/state"; "*" answers the rest. */
export type Routes = Record<string, Handler>;

export interface FakeServer {
  /** Every request, in the order they were sent. */
  requests: RecordedRequest[];
  /** Adds a route or replaces its handler. */
  on(route: string, handler: Handler): void;
  /** The requests sent to one route. */
  to(route: string): RecordedRequest[];
  /** The JSON bodies sent to one route. */
  bodies(route: string): unknown[];
}

export function json(
  body: unknown,
  status = 200,
  headers: Record<string, string> = {},
): Response {
  return Response.json(body, { status, headers });
}

/** An answer with no body, or with `body` as its text. */
export function status(code: number, body?: string): Response {
  return new Response(code === 204 || code === 304 ? null : (body ?? null), {
    status: code,
  });
}

/** An answer held back until the test lets it go. */
export function held(): {
  reply: Promise<Reply>;
  release: (reply: Reply) => void;
} {
  let release: (reply: Reply) => void = () => undefined;
  const reply = new Promise<Reply>((resolve) => (release = resolve));
  return { reply, release };
}

function bodyOf(init: RequestInit): unknown {
  if (typeof init.body !== "string") return init.body ?? undefined;
  try {
    return JSON.parse(init.body);
  } catch {
    return init.body;
  }
}

function record(url: string, init: RequestInit = {}): RecordedRequest {
  const address = new URL(url);
  return {
    method: init.method ?? "GET",
    path: address.pathname,
    query: address.searchParams,
    url,
    headers: { ...(init.headers as Record<string, string> | undefined) },
    body: bodyOf(init),
    init,
  };
}

const keyOf = (request: RecordedRequest) =>
  `${request.method} ${request.path}`;

/**
 * Puts a fake recruitment server in place of `fetch` until the test ends
 * (vi.unstubAllGlobals). Routes not in the table answer 404; every request
 * is kept.
 */
export function installFakeServer(routes: Routes = {}): FakeServer {
  const table = new Map(Object.entries(routes));
  const requests: RecordedRequest[] = [];
  const to = (route: string) =>
    requests.filter((request) => keyOf(request) === route);
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      const request = record(String(url), init);
      requests.push(request);
      const handler = table.get(keyOf(request)) ?? table.get("*");
      const reply = handler ? await handler(request) : status(404);
      if (reply === "down") throw new TypeError("Failed to fetch");
      return reply;
    }),
  );
  return {
    requests,
    on: (route, handler) => void table.set(route, handler),
    to,
    bodies: (route) => to(route).map((request) => request.body),
  };
}

const LISTS = [
  "candidates",
  "positions",
  "jobNeeds",
  "jobBoards",
  "blockedCvFiles",
  "testCatalog",
  "aiConversations",
] as const;

/**
 * A recruitment server's versioned snapshot, speaking its protocol: GET
 * /api/state with `since` (304, delta or whole), `wait` (held until a commit
 * or the time runs out, on the test's clock), `stream` (every commit while
 * held, a line each) and the ETag; changing calls
 * answer `stateDelta` when they name a version in X-Trevanto-Since.
 */
export interface FakeState {
  /** The snapshot now. */
  current(): Snapshot;
  /** Commits the next version: the current with `change`'s members. */
  commit(change: (snapshot: Snapshot) => Partial<Snapshot>): Snapshot;
  /** Forgets every version but the current: older ones get the whole. */
  forget(): void;
  /** The handler of "GET /api/state". */
  load: Handler;
  /** A changing call's answer: `state` or `stateDelta`, and `extra`. */
  answer(request: RecordedRequest, extra?: Record<string, unknown>): Response;
}

type Row = { id: string };

function diff(from: Snapshot, to: Snapshot): StateDelta {
  const delta: Required<StateDelta> = {
    stateVersion: to.stateVersion,
    since: from.stateVersion,
    upserts: {},
    removals: {},
    values: {},
  };
  const upserts = delta.upserts as Record<string, Row[]>;
  const removals = delta.removals as Record<string, string[]>;
  for (const list of LISTS) {
    const before = new Map((from[list] as Row[]).map((r) => [r.id, r]));
    const after = to[list] as Row[];
    const put = after.filter((r) => before.get(r.id) !== r);
    const ids = new Set(after.map((r) => r.id));
    const gone = [...before.keys()].filter((id) => !ids.has(id));
    if (put.length > 0) upserts[list] = put;
    if (gone.length > 0) removals[list] = gone;
  }
  const values = delta.values as Record<string, unknown>;
  for (const [member, value] of Object.entries(to)) {
    if ((LISTS as readonly string[]).includes(member)) continue;
    if (member === "stateVersion") continue;
    const was = (from as unknown as Record<string, unknown>)[member];
    if (JSON.stringify(was) !== JSON.stringify(value)) values[member] = value;
  }
  return delta;
}

export function fakeState(initial: Snapshot): FakeState {
  const versions = new Map<number, Snapshot>([[initial.stateVersion, initial]]);
  let current = initial;
  let waiting: (() => void)[] = [];

  function changedSince(since: number): Response {
    const from = versions.get(since);
    return json(from ? diff(from, current) : current);
  }

  function whole(request: RecordedRequest): Response {
    const tag = `"v${current.stateVersion}"`;
    if (request.headers["If-None-Match"] === tag) return status(304);
    return json(current, 200, { ETag: tag });
  }

  // Until a commit or `wait` seconds, whichever comes first.
  function held(since: number, wait: number): Promise<Response> {
    return new Promise((resolve) => {
      const wake = () => {
        clearTimeout(timer);
        resolve(changedSince(since));
      };
      const timer = setTimeout(() => {
        waiting = waiting.filter((w) => w !== wake);
        resolve(status(304));
      }, wait * 1000);
      waiting.push(wake);
    });
  }

  // With `stream=1`: every commit until `wait` seconds goes out as a line,
  // a delta from the line before; a version forgotten ends the stream.
  function streamed(since: number, wait: number): Response {
    let last = since;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let wake = () => {};
    const encoder = new TextEncoder();
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        const end = () => {
          clearTimeout(timer);
          waiting = waiting.filter((w) => w !== wake);
          controller.close();
        };
        wake = () => {
          const from = versions.get(last);
          if (!from) return end();
          controller.enqueue(
            encoder.encode(`${JSON.stringify(diff(from, current))}\n`),
          );
          last = current.stateVersion;
          waiting.push(wake);
        };
        timer = setTimeout(end, wait * 1000);
        if (last !== current.stateVersion) wake();
        else waiting.push(wake);
      },
      cancel() {
        clearTimeout(timer);
        waiting = waiting.filter((w) => w !== wake);
      },
    });
    return new Response(body, {
      status: 200,
      headers: { "Content-Type": "application/x-ndjson" },
    });
  }

  return {
    current: () => current,
    commit(change) {
      current = {
        ...current,
        ...change(current),
        stateVersion: current.stateVersion + 1,
      };
      versions.set(current.stateVersion, current);
      const woken = waiting;
      waiting = [];
      woken.forEach((wake) => wake());
      return current;
    },
    forget() {
      versions.clear();
      versions.set(current.stateVersion, current);
    },
    load(request) {
      const since = request.query.get("since");
      if (since === null) return whole(request);
      const version = Number(since);
      const wait = Math.min(30, Number(request.query.get("wait") ?? 0));
      const streams = wait > 0 && request.query.get("stream") === "1";
      if (streams && versions.has(version)) return streamed(version, wait);
      if (version !== current.stateVersion) return changedSince(version);
      return wait > 0 ? held(version, wait) : status(304);
    },
    answer(request, extra = {}) {
      const since = request.headers["X-Trevanto-Since"];
      const from = since === undefined ? undefined : versions.get(Number(since));
      return json(
        from
          ? { ...extra, stateDelta: diff(from, current) }
          : { ...extra, state: current },
      );
    },
  };
}
