// The server's Debian package: built with Debian's tools, checked by lintian and systemd,
// unpacked into a scratch root and run from there as the service would run it, over HTTPS
// with a certificate from a throw-away authority. Needs TREVANTO_BUILD (the build folder).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import https from "node:https";
import net from "node:net";
import path from "node:path";
import tls from "node:tls";
import { configure, freePort, listening, packages, run, scratch, testAuthority, unpack } from "./support.mjs";

let debs, root, work, authority, first;

before(async () => {
  debs = await packages();
  work = scratch("package-server");
  root = await unpack(debs.server, path.join(work, "root"));
  authority = await testAuthority(path.join(work, "tls"));
  first = await authority.issue("servidor");
});

after(() => fs.rmSync(work, { recursive: true, force: true }));

const program = () => path.join(root, "usr/bin/trevanto-server");

// The packaged program with a packaged-style configuration file; answers once it listens.
async function startServer(name, settings, extraArgs = []) {
  const port = await freePort();
  const conf = configure(root, path.join(work, `${name}.conf`), {
    TREVANTO_LISTEN: `127.0.0.1:${port}`,
    TREVANTO_INTERFACE: path.join(root, "usr/share/trevanto-server/interface"),
    ...settings,
  });
  const data = path.join(work, `${name}-data`);
  const child = await listening(
    spawn(program(), ["--config", conf, "--data", data, ...extraArgs], {
      env: { PATH: process.env.PATH, HOME: work },
      stdio: ["ignore", "pipe", "pipe"],
    }),
  );
  return { child, port, data, conf };
}

async function stopServer(server) {
  server.child.kill("SIGTERM");
  await server.child.exited;
}

// One HTTPS request trusting only the test authority; answers status, body and the serial
// of the certificate the server showed.
function httpsRequest(port, route, { method = "GET", headers = {}, body, agent = false } = {}) {
  return new Promise((resolve, reject) => {
    const request = https.request(
      { host: "localhost", port, path: route, method, headers, ca: authority.ca, agent },
      (response) => {
        const chunks = [];
        response.on("data", (c) => chunks.push(c));
        response.on("end", () =>
          resolve({
            status: response.statusCode,
            body: Buffer.concat(chunks),
            serial: parseInt(response.socket.getPeerCertificate().serialNumber, 16),
          }),
        );
      },
    );
    request.on("error", reject);
    request.end(body);
  });
}

async function apiJson(port, method, route, token, value) {
  const answer = await httpsRequest(port, route, {
    method,
    headers: {
      Accept: "application/json",
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
      ...(value ? { "Content-Type": "application/json" } : {}),
    },
    body: value ? JSON.stringify(value) : undefined,
  });
  assert.ok(answer.status >= 200 && answer.status < 300, `${method} ${route}: ${answer.status} ${answer.body}`);
  return JSON.parse(answer.body.toString() || "null");
}

// A TLS handshake limited to exactly one protocol version; answers the version agreed or the
// error met.
function handshake(port, version) {
  return new Promise((resolve) => {
    const socket = tls.connect({
      host: "127.0.0.1",
      port,
      servername: "localhost",
      ca: authority.ca,
      minVersion: version,
      maxVersion: version,
      // Lets this client offer the old versions at all, so that the refusal is the server's.
      ciphers: "DEFAULT@SECLEVEL=0",
    });
    socket.on("secureConnect", () => {
      resolve({ version: socket.getProtocol() });
      socket.end();
    });
    socket.on("error", (error) => resolve({ error: error.code ?? String(error) }));
  });
}

test("both packages pass lintian without an error", async () => {
  for (const deb of [debs.desktop, debs.server]) {
    const { stdout } = await run("lintian", ["--fail-on", "error", "--no-tag-display-limit", deb], { maxBuffer: 1 << 24 }).catch(
      (error) => assert.fail(`lintian ${path.basename(deb)}:\n${error.stdout}${error.stderr}`),
    );
    assert.doesNotMatch(stdout, /^E: /m, stdout);
  }
});

test("the packages carry their files, conffiles and computed dependencies", async () => {
  const expected = {
    server: [
      "./usr/bin/trevanto-server",
      "./usr/lib/trevanto-server/nightly-backup",
      "./etc/trevanto-server/trevanto-server.conf",
      "./usr/share/trevanto-server/interface/index.html",
      "./lib/systemd/system/trevanto-server.service",
      "./lib/systemd/system/trevanto-server-backup.service",
      "./lib/systemd/system/trevanto-server-backup.timer",
      "./usr/lib/sysusers.d/trevanto-server.conf",
    ],
    desktop: [
      "./usr/bin/trevanto",
      "./usr/share/applications/com.trevanto.desktop.desktop",
      "./usr/share/icons/hicolor/scalable/apps/com.trevanto.desktop.svg",
      "./etc/trevanto/server-url",
    ],
  };
  for (const [which, files] of Object.entries(expected)) {
    const { stdout } = await run("dpkg-deb", ["-c", debs[which]], { maxBuffer: 1 << 24 });
    for (const file of files) assert.ok(stdout.includes(` ${file}`), `${path.basename(debs[which])} lacks ${file}`);
  }
  const field = async (deb, name) => (await run("dpkg-deb", ["-f", deb, name])).stdout;
  // Libraries found by dpkg-shlibdeps in the programs themselves, not written by hand.
  assert.match(await field(debs.server, "Depends"), /libsqlite3-0 .*libssl3|libssl3.*libsqlite3-0/s);
  assert.match(await field(debs.desktop, "Depends"), /libwebkit2gtk-4\.1-0/);
  const conffiles = async (deb) => (await run("sh", ["-c", `dpkg-deb --ctrl-tarfile '${deb}' | tar -xO ./conffiles`])).stdout;
  assert.match(await conffiles(debs.server), /^\/etc\/trevanto-server\/trevanto-server\.conf$/m);
  assert.match(await conffiles(debs.desktop), /^\/etc\/trevanto\/server-url$/m);
});

// systemd checks that the programs a unit names exist: the package's /usr is laid over the
// system's own, in a mount namespace of this check alone.
async function verifyUnits(files) {
  const script = 'mount -t overlay overlay -o "lowerdir=$0/usr:/usr" /usr && exec systemd-analyze verify "$@"';
  return run("unshare", ["--mount", "--propagation", "private", "--", "sh", "-c", script, root, ...files]).then(
    ({ stdout, stderr }) => ({ ok: true, said: stdout + stderr }),
    (error) => ({ ok: false, said: error.stdout + error.stderr }),
  );
}

test("systemd-analyze verify accepts the units", async () => {
  const units = path.join(root, "lib/systemd/system");
  const files = ["trevanto-server.service", "trevanto-server-backup.service", "trevanto-server-backup.timer"].map((n) => path.join(units, n));
  const verdict = await verifyUnits(files);
  assert.ok(verdict.ok, verdict.said);
  assert.doesNotMatch(verdict.said, /trevanto/i);
  const service = fs.readFileSync(files[0], "utf8");
  for (const line of ["NoNewPrivileges=yes", "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes", "StateDirectory=trevanto-server", "User=trevanto-server"]) {
    assert.match(service, new RegExp(`^${line}$`, "m"));
  }
  // The check itself tells a broken unit: one naming a program the package lacks.
  const broken = path.join(work, "trevanto-roto.service");
  fs.writeFileSync(broken, service.replace("/usr/bin/trevanto-server ", "/usr/bin/trevanto-no-existe "));
  const refused = await verifyUnits([broken]);
  assert.match(refused.said, /trevanto-no-existe/);
});

test("the packaged server answers HTTPS only, TLS 1.2 and 1.3, within its limits", async () => {
  const server = await startServer("https", { TREVANTO_TLS_CERT: first.cert, TREVANTO_TLS_KEY: first.key });
  try {
    assert.match(server.child.output, /servidor en https:\/\/127\.0\.0\.1:/);
    const health = await httpsRequest(server.port, "/api/health");
    assert.equal(health.status, 200);
    assert.equal(JSON.parse(health.body).status, "ok");
    assert.equal(health.serial, first.serial);
    // The web interface from the package's own folder.
    const page = await httpsRequest(server.port, "/");
    assert.equal(page.status, 200);
    assert.match(page.body.toString(), /<html/i);

    // Plain HTTP gets no answer on the TLS port.
    await assert.rejects(fetch(`http://127.0.0.1:${server.port}/api/health`));

    assert.deepEqual(await handshake(server.port, "TLSv1.3"), { version: "TLSv1.3" });
    assert.deepEqual(await handshake(server.port, "TLSv1.2"), { version: "TLSv1.2" });
    for (const old of ["TLSv1", "TLSv1.1"]) {
      assert.deepEqual(await handshake(server.port, old), { error: "ERR_SSL_TLSV1_ALERT_PROTOCOL_VERSION" }, old);
    }

    // A body declared over the largest the server takes (a restore's) is refused unread, over
    // TLS as over plain HTTP.
    const big = await httpsRequest(server.port, "/api/datacenter/restore", {
      method: "POST",
      headers: { "Content-Type": "application/json", "Content-Length": String(2 * 1024 ** 3) },
    }).catch((error) => ({ error }));
    assert.equal(big.status, 413, String(big.error));

    // A window's stream of changes arrives over TLS as well: its lines are written by the
    // server's feed thread, not the connection's own.
    const { accessToken } = await apiJson(server.port, "POST", "/api/auth/register", null, {
      fullName: "Ana Admin",
      email: "ana@minera.pe",
      password: "clave segura 1",
    });
    const { stateVersion } = await apiJson(server.port, "GET", "/api/state", accessToken);
    const streamed = httpsRequest(server.port, `/api/state?since=${stateVersion}&wait=3&stream=1`, {
      headers: { Authorization: `Bearer ${accessToken}` },
    });
    await new Promise((resolve) => setTimeout(resolve, 300));
    await apiJson(server.port, "PATCH", "/api/settings", accessToken, { companyName: "Minera del Sur" });
    const lines = (await streamed).body.toString().split("\n").filter(Boolean).map((line) => JSON.parse(line));
    assert.equal(lines.length, 1);
    assert.equal(lines[0].since, stateVersion);
    assert.equal(lines[0].values.companyName, "Minera del Sur");

    // A client that connects and never begins its handshake is closed by the server.
    const silent = net.connect(server.port, "127.0.0.1");
    const started = Date.now();
    await new Promise((resolve) => silent.on("close", resolve).on("error", () => {}));
    const waited = Date.now() - started;
    assert.ok(waited >= 9000 && waited < 20000, `closed after ${waited} ms`);
  } finally {
    await stopServer(server);
  }
});

test("a key file other users may read is refused at start, with the reason", async () => {
  const loose = await authority.issue("suelta");
  fs.chmodSync(loose.key, 0o644);
  const port = await freePort();
  const child = spawn(program(), ["--listen", `127.0.0.1:${port}`, "--data", path.join(work, "loose-data"), "--tls-cert", loose.cert, "--tls-key", loose.key], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stderr.on("data", (d) => (output += d));
  const code = await new Promise((resolve) => child.on("close", resolve));
  assert.equal(code, 1);
  assert.match(output, /el archivo de clave TLS .*suelta\.key puede ser leído por otros usuarios \(permisos 644\)/);
});

test("SIGHUP puts a renewed certificate in use without cutting a download in flight", async () => {
  const server = await startServer("reload", { TREVANTO_TLS_CERT: first.cert, TREVANTO_TLS_KEY: first.key });
  try {
    const { accessToken } = await apiJson(server.port, "POST", "/api/auth/register", null, {
      fullName: "Ana Admin",
      jobTitle: "Jefa de RR. HH.",
      email: "ana@minera.pe",
      password: "clave segura 1",
    });
    const state = await apiJson(server.port, "GET", "/api/state", accessToken);
    // A CV large enough that its download outlasts every buffer on the way.
    const cv = Buffer.concat([Buffer.from("%PDF-1.4\n"), randomBytes(14 * 1024 * 1024)]);
    const form = new FormData();
    form.append("positionId", state.positions[0].id);
    form.append("sourceId", state.jobBoards[0].id);
    form.append("origin", "app");
    form.append("file", new Blob([cv], { type: "application/pdf" }), "grande.pdf");
    const encoded = new Response(form);
    const uploaded = await httpsRequest(server.port, "/api/cv-files", {
      method: "POST",
      headers: { Authorization: `Bearer ${accessToken}`, "Content-Type": encoded.headers.get("content-type") },
      body: Buffer.from(await encoded.arrayBuffer()),
    });
    assert.equal(uploaded.status, 200, uploaded.body.toString());
    const fresh = await apiJson(server.port, "GET", "/api/state", accessToken);
    const cvFileId = fresh.candidates.find((c) => c.cvFileName === "grande.pdf")?.cvFileId;
    assert.ok(cvFileId, "the upload's application");

    // The download begins and is held: the client reads nothing for now.
    const received = [];
    let serialOfDownload;
    const download = new Promise((resolve, reject) => {
      const request = https.request(
        { host: "localhost", port: server.port, path: `/api/cv-files/${cvFileId}/download`, headers: { Authorization: `Bearer ${accessToken}` }, ca: authority.ca, agent: false },
        (response) => {
          serialOfDownload = parseInt(response.socket.getPeerCertificate().serialNumber, 16);
          response.pause();
          download.response = response;
          response.on("data", (c) => received.push(c));
          response.on("end", () => resolve(response.statusCode));
          response.on("error", reject);
        },
      );
      request.on("error", reject);
      request.end();
    });
    while (!download.response) await new Promise((r) => setTimeout(r, 20));

    const renewed = await authority.issue("renovado");
    fs.copyFileSync(renewed.cert, first.cert);
    fs.copyFileSync(renewed.key, first.key);
    server.child.kill("SIGHUP");
    while (!server.child.output.includes("certificado TLS recargado")) await new Promise((r) => setTimeout(r, 20));
    assert.equal((await httpsRequest(server.port, "/api/health")).serial, renewed.serial);

    download.response.resume();
    assert.equal(await download, 200);
    assert.equal(serialOfDownload, first.serial);
    assert.ok(Buffer.concat(received).equals(cv), "the held download arrived whole");

    // A renewal gone wrong keeps the certificate in use and says why.
    fs.writeFileSync(first.cert, "no es un certificado");
    server.child.kill("SIGHUP");
    while (!server.child.output.includes("no se pudo recargar")) await new Promise((r) => setTimeout(r, 20));
    assert.equal((await httpsRequest(server.port, "/api/health")).serial, renewed.serial);
  } finally {
    await stopServer(server);
  }
});

test("the nightly backup keeps the newest 14, a failed one says so, and a backup restores", async () => {
  const own = await authority.issue("respaldo");
  const server = await startServer("nightly", { TREVANTO_TLS_CERT: own.cert, TREVANTO_TLS_KEY: own.key });
  const job = path.join(root, "usr/lib/trevanto-server/nightly-backup");
  const backups = path.join(server.data, "backups");
  try {
    const { accessToken } = await apiJson(server.port, "POST", "/api/auth/register", null, {
      fullName: "Ana Admin",
      email: "ana@minera.pe",
      password: "clave segura 1",
    });
    await apiJson(server.port, "POST", "/api/positions", accessToken, { name: "Perforista", area: "Mina" });
    // Backups of earlier nights, oldest first by name.
    fs.mkdirSync(backups, { recursive: true });
    for (let day = 1; day <= 14; day++) {
      fs.writeFileSync(path.join(backups, `trevanto-202611${String(day).padStart(2, "0")}-023000.zip`), "viejo");
    }
    fs.writeFileSync(path.join(backups, "notas.txt"), "de la administradora");
    // The unit runs the job with its state folder in STATE_DIRECTORY, while the server serves.
    await run(job, [], { env: { PATH: process.env.PATH, STATE_DIRECTORY: server.data } });
    const kept = fs.readdirSync(backups).sort();
    assert.equal(kept.filter((n) => n.endsWith(".zip")).length, 14, kept.join(" "));
    assert.ok(!kept.includes("trevanto-20261101-023000.zip"), "the oldest went");
    assert.ok(kept.includes("notas.txt"), "other files stay");
    const newest = kept.filter((n) => n.startsWith("trevanto-")).at(-1);
    assert.match(newest, /^trevanto-\d{8}-\d{6}\.zip$/);

    const failed = await run(job, [], { env: { PATH: process.env.PATH, STATE_DIRECTORY: path.join(work, "sin-datos") } }).then(
      () => null,
      (error) => error,
    );
    assert.ok(failed && failed.code !== 0, "a failed backup ends with an error status");
    assert.match(failed.stderr, /no hay una instalación de Trevanto/);

    // The README's restore: into a new folder, then served from there.
    const restored = path.join(work, "restaurada");
    await run(program(), ["restore", "--data", restored, path.join(backups, newest)]);
    const again = await startServer("restored", { TREVANTO_TLS_CERT: own.cert, TREVANTO_TLS_KEY: own.key }, ["--data", restored]);
    try {
      const signedIn = await apiJson(again.port, "POST", "/api/auth/login", null, { email: "ana@minera.pe", password: "clave segura 1" });
      const state = await apiJson(again.port, "GET", "/api/state", signedIn.accessToken);
      assert.ok(state.positions.some((p) => p.name === "Perforista"));
    } finally {
      await stopServer(again);
    }
  } finally {
    await stopServer(server);
  }
});
