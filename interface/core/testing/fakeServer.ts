import { vi } from "vitest";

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
