// node bench/state/deltas.mjs [COUNTS...]   (after `make build`; default 100 10000 50000)
// What one change costs as the data grows, on the real server filled with generated
// applications, each size in one run, with ratios to the first (smallest) size:
// - the start: from launch to the first answer (the snapshot read cold and kept);
// - a one-record change (a person's phone) answered with `X-Trevanto-Since` (a delta),
//   median of 30, and the same change answered in full, median of 3 (the peer);
// - the whole /api/state after a change (assembled from the kept records), packed with gzip,
//   to its last byte on the wire, median of 5;
// - the server's CPU time for one change with 1 and with 20 windows each holding a
//   stream of others' changes (asked again when the server ends it), each window another
//   user's, over 200 changes;
// - at the largest size only: one reclassification a second for 30 s with 20 windows
//   holding, the server's CPU use as a share of one core (every CV carries 3 KiB of text;
//   the queue's provider is a stand-in on loopback that answers at once).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const build = process.env.TREVANTO_BUILD ?? path.join(root, "build");
const { startServer: startSuiteServer } = await import(path.join(root, "e2e/browser/support.mjs"));
const counts = process.argv.slice(2).map(Number);
if (counts.length === 0) counts.push(100, 10_000, 50_000);
const user = { fullName: "Ana Torres", email: "ana@minera.pe", password: "clave-segura-1" };
const ticks = 100; // USER_HZ on Linux

// The server closes a kept connection idle for five seconds; a request that meets one just
// closed is sent again, as a browser does.
const fetch = async (url, options) => {
  try {
    return await globalThis.fetch(url, options);
  } catch {
    return globalThis.fetch(url, options);
  }
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / ticks;
}

// An AI provider that classifies everything at once, so the queue's own cost is measured.
function fakeProvider() {
  const answer = JSON.stringify({
    aptitudeScore: 74,
    reason: "Cumple la experiencia en equipo pesado subterráneo.",
    strengths: ["Licencia A-IIIb"],
    observations: [],
    appliedCriteria: ["Experiencia mínima"],
  });
  const server = http.createServer((req, res) => {
    // Classifications only; the queue also asks for the list of models.
    if (req.url.includes("/chat/")) server.answered = (server.answered ?? 0) + 1;
    req.resume();
    req.on("end", () => {
      res.setHeader("Content-Type", "application/json");
      res.end(JSON.stringify({ id: "gen-1", choices: [{ index: 0, message: { role: "assistant", content: answer } }] }));
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The suites' own start, on the generated data folder (a later --data wins), with the
// stand-in provider; timed from launch to the first answer.
async function startServer(data, provider) {
  const started = performance.now();
  const server = await startSuiteServer({
    args: ["--data", data],
    env: { OPENROUTER_API_KEY: "sk-bench", TREVANTO_AI_BASE_URL: `http://127.0.0.1:${provider.address().port}` },
  });
  return { ...server, startMs: performance.now() - started };
}

// The whole state as the server sends it packed, to its last byte: fetch() would unpack it
// and time the client's work too.
function packedState(url, auth) {
  const started = performance.now();
  return new Promise((resolve, reject) => {
    http
      .get(`${url}/api/state`, { headers: { ...auth, "Accept-Encoding": "gzip" } }, (res) => {
        let bytes = 0;
        res.on("data", (chunk) => (bytes += chunk.length));
        res.on("end", () => {
          if (res.statusCode !== 200 || res.headers["content-encoding"] !== "gzip")
            reject(new Error(`/api/state: ${res.statusCode} ${res.headers["content-encoding"]}`));
          else resolve({ ms: performance.now() - started, bytes });
        });
      })
      .on("error", reject);
  });
}

async function measure(count, provider) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "trevanto-delta-bench-"));
  // Every CV with 3 KiB of text, as a real one has: the queue then has something to classify.
  execFileSync(path.join(build, "bench", "fill-applications"), [data, String(count), "3072"]);
  const server = await startServer(data, provider);
  const figures = { count, startMs: server.startMs };
  try {
    const made = await fetch(`${server.url}/api/auth/register`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(user),
    }).then((r) => r.json());
    const auth = { Authorization: `Bearer ${made.accessToken}` };
    // The windows that watch are other recruiters', each signed in as a user of their own:
    // their answers differ (`currentUser`), as in an office.
    const watchers = [];
    for (let i = 0; i < 20; i++) {
      const { code } = await fetch(`${server.url}/api/invitations`, {
        method: "POST",
        headers: { ...auth, "Content-Type": "application/json" },
        body: JSON.stringify({ note: `Reclutador ${i}`, days: 1 }),
      }).then((r) => r.json());
      const joined = await fetch(`${server.url}/api/auth/register`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({
          fullName: `Reclutador ${i}`,
          email: `reclutador${i}@minera.pe`,
          password: user.password,
          inviteCode: code,
        }),
      }).then((r) => r.json());
      if (!joined.accessToken) throw new Error(`registro ${i}: ${JSON.stringify(joined).slice(0, 200)}`);
      watchers.push({ Authorization: `Bearer ${joined.accessToken}` });
    }
    let state = await fetch(`${server.url}/api/state`, { headers: auth }).then((r) => r.json());
    let version = state.stateVersion;
    const person = state.candidates[Math.floor(state.candidates.length / 2)].personId;
    const candidateIds = state.candidates.map((c) => c.id);
    state = null;

    let phone = 900000000;
    const change = async (since) => {
      const headers = { ...auth, "Content-Type": "application/json" };
      if (since !== undefined) headers["X-Trevanto-Since"] = String(since);
      const started = performance.now();
      const r = await fetch(`${server.url}/api/persons/${person}`, {
        method: "PATCH",
        headers,
        body: JSON.stringify({ phone: String(++phone) }),
      });
      const body = await r.json();
      const ms = performance.now() - started;
      if (!r.ok) throw new Error(`cambio: ${r.status} ${JSON.stringify(body).slice(0, 200)}`);
      version = body.stateDelta ? body.stateDelta.stateVersion : body.state.stateVersion;
      return { ms, bytes: JSON.stringify(body).length };
    };

    const deltas = [];
    for (let i = 0; i < 30; i++) deltas.push(await change(version));
    figures.deltaMs = median(deltas.map((d) => d.ms));
    figures.deltaBytes = median(deltas.map((d) => d.bytes));
    const wholes = [];
    for (let i = 0; i < 3; i++) wholes.push(await change(undefined));
    figures.wholeMs = median(wholes.map((d) => d.ms));

    const fulls = [];
    for (let i = 0; i < 5; i++) {
      await change(version);
      const { ms, bytes } = await packedState(server.url, auth);
      fulls.push(ms);
      figures.fullPackedBytes = bytes;
    }
    figures.fullMs = median(fulls);

    // Windows holding a stream of changes each, as the interface does (asked again when the
    // server ends it), until told to stop.
    const hold = (windows) => {
      let running = true;
      const loops = watchers.slice(0, windows).map(async (watcher) => {
        let since = version;
        while (running) {
          const r = await fetch(`${server.url}/api/state?since=${since}&wait=25&stream=1`, { headers: watcher }).catch(
            () => null,
          );
          if (r?.status === 200 && r.headers.get("content-type")?.startsWith("application/x-ndjson")) {
            const reader = r.body.getReader();
            const decoder = new TextDecoder();
            let pending = "";
            for (;;) {
              const { value, done } = await reader.read().catch(() => ({ done: true }));
              if (done) break;
              pending += decoder.decode(value, { stream: true });
              for (let end; (end = pending.indexOf("\n")) >= 0; pending = pending.slice(end + 1)) {
                since = JSON.parse(pending.slice(0, end)).stateVersion;
              }
              if (!running) {
                await reader.cancel();
                break;
              }
            }
          } else if (r?.status === 200) since = (await r.json()).stateVersion;
          else if (r) await r.arrayBuffer();
        }
      });
      return async () => {
        running = false;
        await change(version); // wakes every held request a last time
        await Promise.all(loops);
      };
    };
    for (const windows of [1, 20]) {
      const stop = hold(windows);
      await sleep(300);
      const cpu = cpuSeconds(server.pid);
      const changes = 200;
      for (let i = 0; i < changes; i++) {
        await change(version);
        await sleep(25);
      }
      await sleep(300);
      figures[`cpuPerChangeMs${windows}`] = ((cpuSeconds(server.pid) - cpu) * 1000) / changes;
      await stop();
    }

    if (count === counts[counts.length - 1]) {
      const stop = hold(20);
      const asked = provider.answered ?? 0;
      const cpu = cpuSeconds(server.pid);
      const started = performance.now();
      for (let i = 0; i < 30; i++) {
        const id = candidateIds[(i * 7919) % candidateIds.length];
        // Sent as the interface sends it: the answer is what changed, not the whole state.
        const r = await fetch(`${server.url}/api/candidates/${id}/reclassify`, {
          method: "POST",
          headers: { ...auth, "X-Trevanto-Since": String(version) },
        });
        const body = await r.json();
        if (!r.ok) throw new Error(`reclasificar: ${r.status}`);
        version = body.stateDelta ? body.stateDelta.stateVersion : body.state.stateVersion;
        await sleep(Math.max(0, (i + 1) * 1000 - (performance.now() - started)));
      }
      figures.queueCores = (cpuSeconds(server.pid) - cpu) / ((performance.now() - started) / 1000);
      // What the provider was asked: each reclassification that reached it is one.
      figures.queueClassified = (provider.answered ?? 0) - asked;
      await stop();
    }
  } finally {
    await server.stop();
    fs.rmSync(data, { recursive: true, force: true });
  }
  return figures;
}

const provider = await fakeProvider();
const results = [];
for (const count of counts) {
  const f = await measure(count, provider);
  results.push(f);
  console.log(
    `${String(count).padStart(6)} solicitudes: arranque ${f.startMs.toFixed(0)} ms · ` +
      `cambio con delta ${f.deltaMs.toFixed(1)} ms (${f.deltaBytes} B) · cambio con el estado entero ${f.wholeMs.toFixed(0)} ms · ` +
      `/api/state entero ${f.fullMs.toFixed(0)} ms (${(f.fullPackedBytes / 1024).toFixed(0)} KiB con gzip) · CPU por cambio ${f.cpuPerChangeMs1.toFixed(1)} ms (1 ventana), ` +
      `${f.cpuPerChangeMs20.toFixed(1)} ms (20 ventanas)` +
      (f.queueCores !== undefined
        ? ` · cola IA 1/s con 20 ventanas: ${(f.queueCores * 100).toFixed(1)} % de un núcleo, ` +
          `${f.queueClassified} clasificaciones hechas por el proveedor`
        : ""),
  );
}
provider.close();
const base = results[0];
for (const f of results.slice(1)) {
  console.log(
    `×${(f.count / base.count).toFixed(0)} datos: cambio con delta ×${(f.deltaMs / base.deltaMs).toFixed(2)}, ` +
      `estado entero ×${(f.fullMs / base.fullMs).toFixed(1)}, arranque ×${(f.startMs / base.startMs).toFixed(1)}, ` +
      `20 ventanas / 1 ventana ×${(f.cpuPerChangeMs20 / Math.max(f.cpuPerChangeMs1, 0.01)).toFixed(2)}`,
  );
}
if (results.length > 2) {
  const [mid, top] = results.slice(-2);
  console.log(`estado entero de ${mid.count} a ${top.count}: ×${(top.fullMs / mid.fullMs).toFixed(2)}`);
}
