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
  distinctColours,
  keys,
  makeHome,
  readStore,
  run,
  screenshot,
  settledWindow,
  sleep,
  startProgram,
  stillScreen,
  stop,
  type,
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
    await waitFor("the page's connections", () => fs.existsSync(file), 60000).catch((error) =>
      assert.fail(`${error.message}; the window said: ${child.output}`),
    );
    await sleep(200);
    return JSON.parse(fs.readFileSync(file, "utf8"));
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

// How many of the window's pixels are `colour` (the background of the kit's error notice).
async function pixelsOf(file, g, colour) {
  const { stdout } = await run("convert", [file, "-crop", `${g.width}x${g.height}+${g.x}+${g.y}`, "+repage",
    "-fuzz", "1%", "-fill", "black", "+opaque", colour, "-fill", "white", "-opaque", colour, "-format", "%[fx:mean*w*h]", "info:"]);
  return Math.round(Number(stdout));
}
const ERROR_NOTICE = "#fef2f2";

// Signs in from the window's own sign-in screen (the e-mail field has the focus).
async function signIn(child, name) {
  const g = await settledWindow();
  assert.ok(g, `no window; it said: ${child.output}`);
  await waitFor("the sign-in screen", async () => (await distinctColours(await screenshot(`${name}-0.png`), g)) > 100, 30000);
  await stillScreen(`${name}-still`, g).catch(() => {});
  await type("rosa@minera.pe");
  await keys("Tab");
  await type("clave segura 2");
  await keys("Return");
  return g;
}

test("the packaged window signs in over HTTPS when the system trusts the server, and not otherwise", async () => {
  const program = path.join(desktopRoot, "usr/bin/trevanto");

  const trustedHome = makeHome("https-trusted");
  let child = startTrusting(program, [], desktopEnv(trustedHome, { TREVANTO_SERVER_URL: address }));
  try {
    await signIn(child, "package-https-trusted");
    const token = await waitFor("the token in session.json", () => readStore(trustedHome, "session.json")?.token, 30000);
    assert.ok(token.length > 20);
  } finally {
    await stop(child);
  }

  const untrustedHome = makeHome("https-untrusted");
  child = startProgram(program, [], desktopEnv(untrustedHome, { TREVANTO_SERVER_URL: address }));
  try {
    const g = await signIn(child, "package-https-untrusted");
    // The failure is drawn as the form's error line once the host has told why.
    const shown = await waitFor("the error line", async () => {
      const file = await screenshot("package-https-untrusted.png");
      return (await pixelsOf(file, g, ERROR_NOTICE)) > 2000;
    }, 30000);
    assert.ok(shown);
    assert.equal(readStore(untrustedHome, "session.json")?.token, undefined);
  } finally {
    await stop(child);
  }
});
