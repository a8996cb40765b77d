// HTTPS against plain HTTP on the same server program, in one run: the TLS handshake against a
// bare TCP connect, and the full /api/state of an installation with 10,000 applications (gzip,
// as the interface asks for it) over a new connection each time and over one kept connection.
//
//   node bench/tls/run.mjs [APPLICATIONS] [ROUNDS]      (after `make build`)
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import net from "node:net";
import path from "node:path";
import tls from "node:tls";
import { fileURLToPath } from "node:url";
import { freePort, scratch, testAuthority } from "../../e2e/package/support.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const build = process.env.TREVANTO_BUILD ?? path.join(root, "build");
const applications = Number(process.argv[2] ?? 10000);
const rounds = Number(process.argv[3] ?? 30);

const work = scratch("bench-tls");
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(2)} ms`;

async function startServer(data, extra) {
  const port = await freePort();
  const child = spawn(path.join(build, "trevanto-server"), ["--listen", `127.0.0.1:${port}`, "--data", data, ...extra], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  await new Promise((resolve) => child.stdout.once("data", resolve));
  return { child, port };
}

function timed(fn) {
  const started = process.hrtime.bigint();
  return fn().then((value) => ({ value, ms: Number(process.hrtime.bigint() - started) / 1e6 }));
}

function connectPlain(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1", () => resolve(socket));
    socket.on("error", reject);
  });
}

function connectTls(port, ca) {
  return new Promise((resolve, reject) => {
    const socket = tls.connect({ host: "127.0.0.1", port, servername: "localhost", ca }, () => resolve(socket));
    socket.on("error", reject);
  });
}

function get(client, options) {
  return new Promise((resolve, reject) => {
    const request = client.request(options, (response) => {
      let bytes = 0;
      response.on("data", (chunk) => (bytes += chunk.length));
      response.on("end", () => (response.statusCode === 200 ? resolve(bytes) : reject(new Error(`status ${response.statusCode}`))));
    });
    request.on("error", reject);
    request.end();
  });
}

function post(client, options, body) {
  return new Promise((resolve, reject) => {
    const request = client.request({ ...options, method: "POST", headers: { ...options.headers, "Content-Type": "application/json" } }, (response) => {
      let text = "";
      response.on("data", (chunk) => (text += chunk));
      response.on("end", () => resolve(JSON.parse(text)));
    });
    request.on("error", reject);
    request.end(JSON.stringify(body));
  });
}

async function main() {
  console.log(`filling ${applications} applications…`);
  const data = path.join(work, "datos");
  fs.mkdirSync(data);
  execFileSync(path.join(build, "bench", "fill-applications"), [data, String(applications)]);
  fs.cpSync(data, path.join(work, "datos-tls"), { recursive: true });
  const authority = await testAuthority(path.join(work, "tls"));
  const cert = await authority.issue("servidor");

  const plain = await startServer(data, []);
  const secure = await startServer(path.join(work, "datos-tls"), ["--tls-cert", cert.cert, "--tls-key", cert.key]);
  try {
    const sides = [
      { name: "HTTP", client: http, port: plain.port, base: { host: "127.0.0.1" }, connect: () => connectPlain(plain.port) },
      { name: "HTTPS", client: https, port: secure.port, base: { host: "localhost", ca: authority.ca }, connect: () => connectTls(secure.port, authority.ca) },
    ];
    for (const side of sides) {
      const account = await post(side.client, { ...side.base, port: side.port, path: "/api/auth/register", headers: { Accept: "application/json" } }, {
        fullName: "Banco de Pruebas",
        email: "banco@minera.pe",
        password: "clave de banco 1",
      });
      side.token = account.accessToken;
    }

    // Rounds alternate between the two, so that whatever else the machine does weighs on both.
    for (const side of sides) {
      side.options = {
        ...side.base,
        port: side.port,
        path: "/api/state",
        headers: { Accept: "application/json", "Accept-Encoding": "gzip", Authorization: `Bearer ${side.token}` },
      };
      side.agent = new side.client.Agent({ keepAlive: true, maxSockets: 1 });
      side.bytes = await get(side.client, { ...side.options, agent: side.agent });
      side.connects = [];
      side.fresh = [];
      side.kept = [];
    }
    for (let i = 0; i < rounds; i++) {
      for (const side of sides) {
        const { value: socket, ms: took } = await timed(side.connect);
        side.connects.push(took);
        socket.destroy();
        side.fresh.push((await timed(() => get(side.client, { ...side.options, agent: false }))).ms);
        side.kept.push((await timed(() => get(side.client, { ...side.options, agent: side.agent }))).ms);
      }
    }
    const figures = {};
    for (const side of sides) {
      side.agent.destroy();
      figures[side.name] = { connect: median(side.connects), fresh: median(side.fresh), kept: median(side.kept), bytes: side.bytes };
    }

    const { HTTP: h, HTTPS: s } = figures;
    console.log(`/api/state with ${applications} applications: ${(h.bytes / 1024).toFixed(0)} KiB gzip; medians of ${rounds}`);
    console.log(`  connect           HTTP ${ms(h.connect)}   HTTPS (TLS 1.3 handshake) ${ms(s.connect)}   +${ms(s.connect - h.connect)}`);
    console.log(`  state, new conn.  HTTP ${ms(h.fresh)}   HTTPS ${ms(s.fresh)}   ×${(s.fresh / h.fresh).toFixed(2)}`);
    console.log(`  state, kept conn. HTTP ${ms(h.kept)}   HTTPS ${ms(s.kept)}   ×${(s.kept / h.kept).toFixed(2)}`);
  } finally {
    plain.child.kill("SIGTERM");
    secure.child.kill("SIGTERM");
    fs.rmSync(work, { recursive: true, force: true });
  }
}

await main();
