// The window of the desktop package against the packaged server over HTTPS, under Xvfb: the
// deployment names the server, the system's trust decides, and the page reaches nothing else.
// The test authority is made trusted for one program only, by a private mount namespace in
// which the system's certificate bundle carries it too.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import path from "node:path";
import {
  build as desktopBuild,
  desktopEnv,
  makeHome,
  openWindow,
  readStore,
  startProgram,
  stop,
  useXvfb,
  waitFor,
} from "../desktop/support.mjs";
import { configure, freePort, packages, scratch, testAuthority, unpack } from "./support.mjs";

useXvfb();

const SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";
let work, desktopRoot, serverRoot, authority, server, address, bundle;

before(async () => {
  const debs = await packages();
  work = scratch("package-window");
  desktopRoot = await unpack(debs.desktop, path.join(work, "desktop"));
  serverRoot = await unpack(debs.server, path.join(work, "server"));
  authority = await testAuthority(path.join(work, "tls"));
  const cert = await authority.issue("servidor");
  bundle = path.join(work, "bundle.crt");
  fs.writeFileSync(bundle, fs.readFileSync(SYSTEM_BUNDLE, "utf8") + "\n" + authority.ca);

  const port = await freePort();
  const conf = configure(serverRoot, path.join(work, "server.conf"), {
    TREVANTO_LISTEN: `127.0.0.1:${port}`,
    TREVANTO_TLS_CERT: cert.cert,
    TREVANTO_TLS_KEY: cert.key,
    TREVANTO_INTERFACE: path.join(serverRoot, "usr/share/trevanto-server/interface"),
  });
  server = spawn(path.join(serverRoot, "usr/bin/trevanto-server"), ["--config", conf, "--data", path.join(work, "data")], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  await new Promise((resolve) => server.stdout.once("data", resolve));
  address = `https://localhost:${port}`;
  await register({ fullName: "Rosa Huaman", email: "rosa@minera.pe", password: "clave segura 2" });
});

after(() => {
  server?.kill("SIGTERM");
  fs.rmSync(work, { recursive: true, force: true });
});

function register(account) {
  return new Promise((resolve, reject) => {
    const request = https.request(
      `${address}/api/auth/register`,
      { method: "POST", headers: { "Content-Type": "application/json", Accept: "application/json" }, ca: authority.ca },
      (response) => {
        response.resume();
        response.on("end", () => (response.statusCode === 200 ? resolve() : reject(new Error(`register: ${response.statusCode}`))));
      },
    );
    request.on("error", reject);
    request.end(JSON.stringify(account));
  });
}

// Runs `program` as this computer would with the test authority among the trusted ones.
function startTrusting(program, args, env) {
  return startProgram(
    "unshare",
    ["--mount", "--propagation", "private", "--", "sh", "-c", 'mount --bind "$0" "$1" && shift && exec "$@"', bundle, SYSTEM_BUNDLE, program, ...args],
    env,
  );
}

async function smokeConnections(trusted) {
  const home = makeHome("connections");
  const dir = path.join(home, "work");
  fs.mkdirSync(path.join(dir, "out"), { recursive: true });
  const smoke = path.join(desktopBuild, "e2e", "trevanto-smoke");
  const env = desktopEnv(home, { TREVANTO_SERVER_URL: `${address}/` });
  const child = trusted ? startTrusting(smoke, [dir, "serverConnections"], env) : startProgram(smoke, [dir, "serverConnections"], env);
  try {
    const file = path.join(dir, "out", "connections.json");
    // Written in one piece at the end: once it parses, it is whole.
    return await waitFor("the page's connections", () => {
      try {
        return JSON.parse(fs.readFileSync(file, "utf8"));
      } catch {
        return null;
      }
    }, 60000).catch((error) => assert.fail(`${error.message}; the window said: ${child.output}`));
  } finally {
    await stop(child);
  }
}

test("host and web view agree on the server's certificate, and the page reaches no other origin", async () => {
  const untrusted = await smokeConnections(false);
  assert.equal(untrusted.address, address);
  assert.deepEqual(untrusted.certificate, {
    tls: true,
    reached: true,
    trusted: false,
    problem: "lo firmó una autoridad que este equipo no reconoce",
  });
  assert.ok(untrusted.server.error, JSON.stringify(untrusted.server));
  assert.ok(untrusted.blocked.some((uri) => uri.startsWith("http://127.0.0.1:9")), JSON.stringify(untrusted.blocked));

  const trusted = await smokeConnections(true);
  assert.deepEqual(trusted.certificate, { tls: true, reached: true, trusted: true, problem: "" });
  assert.deepEqual(trusted.server, { status: 200 });
  assert.ok(trusted.blocked.some((uri) => uri.startsWith("http://127.0.0.1:9")), JSON.stringify(trusted.blocked));
  assert.ok(!trusted.blocked.some((uri) => uri.startsWith(address)));
});

// The program as this computer would run it with the test authority among the trusted ones,
// as a program WebKit's WebDriver can start.
function trustingLauncher(program) {
  const launcher = path.join(work, "trusting-trevanto.sh");
  fs.writeFileSync(
    launcher,
    `#!/bin/sh\nexec unshare --mount --propagation private -- sh -c 'mount --bind "$0" "$1" && exec "$2"' '${bundle}' '${SYSTEM_BUNDLE}' '${program}'\n`,
    { mode: 0o755 },
  );
  return launcher;
}

test("the packaged window signs in over HTTPS when the system trusts the server, and not otherwise", async () => {
  const program = path.join(desktopRoot, "usr/bin/trevanto");
  const account = { email: "rosa@minera.pe", password: "clave segura 2" };

  const trustedHome = makeHome("https-trusted");
  let window = await openWindow(trustedHome, address, { program: trustingLauncher(program) });
  try {
    await window.signIn(account);
    const token = await waitFor("the token in session.json", () => readStore(trustedHome, "session.json")?.token, 30000);
    assert.ok(token.length > 20);
    await window.screenshot("package-https-trusted.png");
  } finally {
    await window.close();
  }

  const untrustedHome = makeHome("https-untrusted");
  window = await openWindow(untrustedHome, address, { program });
  try {
    await window.fill("Correo electrónico", account.email);
    await window.fill("Contraseña", account.password);
    await window.click("button", "Ingresar");
    // The failure is the form's error line once the host has told why.
    await window.text(/autoridad que este equipo no reconoce/);
    await window.screenshot("package-https-untrusted.png");
    assert.equal(readStore(untrustedHome, "session.json")?.token, undefined);
  } finally {
    await window.close();
  }
});
