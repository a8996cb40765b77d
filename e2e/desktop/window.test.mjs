// The real desktop window under Xvfb: how the program starts and refuses to, the bridge
// from a test page, and signing in, staying signed in and signing out in the window.
// Needs TREVANTO_BUILD (the build folder).
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import {
  build,
  centred,
  desktopEnv,
  installRecorder,
  makeHome,
  openWindow,
  readStore,
  run,
  startProgram,
  startServer,
  stop,
  useXvfb,
  visibleWindows,
  waitFor,
  windowGeometry,
  writeStore,
} from "./support.mjs";

useXvfb();

test("without a display the program ends with 101 and says why", async () => {
  const home = makeHome("nodisplay");
  const env = desktopEnv(home);
  delete env.DISPLAY;
  const child = startProgram(path.join(build, "trevanto"), [], env);
  const code = await child.exited;
  assert.equal(code, 101);
  assert.match(child.output, /^error al iniciar Trevanto: .+\n$/);
});

for (const [value, reason] of [
  ["http://rrhh.minera.pe", "Usa https:// para servidores remotos"],
  ["https://rrhh minera.pe", "La URL del servidor no es válida"],
]) {
  test(`an invalid TREVANTO_SERVER_URL (${value}) ends the program with 2 and says why`, async () => {
    const home = makeHome("badurl");
    const child = startProgram(path.join(build, "trevanto"), [], desktopEnv(home, { TREVANTO_SERVER_URL: value }));
    assert.equal(await child.exited, 2);
    assert.equal(
      child.output,
      `Trevanto: la dirección del servidor en la variable TREVANTO_SERVER_URL («${value}») no sirve: ${reason}\n`,
    );
  });
}

test("a normal start opens its window but refuses to be driven by WebDriver", async () => {
  const home = makeHome("refuse");
  // The driver starts the program as a normal start would: without the tests' variable.
  // WebKit leaves the request unanswered, so the refusal is a session still missing well
  // after the window is up (an allowed start has one by then), however long a busy machine
  // took to show the window.
  const giveUp = new AbortController();
  const attempt = openWindow(home, "http://127.0.0.1:9", { automation: false, signal: giveUp.signal });
  const outcome = attempt.then(() => "a session", (error) => error);
  await waitFor("the window", async () => (await visibleWindows("Trevanto")).length > 0, 120000);
  const afterWindow = new Promise((resolve) => setTimeout(resolve, 20000, "no session yet"));
  assert.equal(await Promise.race([outcome, afterWindow]), "no session yet");
  giveUp.abort();
  assert.match((await outcome).message, /no session/);
  await waitFor("the window to close", async () => (await visibleWindows("Trevanto")).length === 0, 30000);
});

test("the window opens centred at 1366 × 860 and shows the embedded page", async () => {
  const home = makeHome("window");
  const window = await openWindow(home, "http://127.0.0.1:9");
  try {
    await window.role("heading", "Ingresar");
    assert.deepEqual(await windowGeometry("Trevanto"), centred);
    assert.equal(await window.session.execute("return [innerWidth, innerHeight].join('×')"), "1366×860");
    assert.equal(await window.session.execute("return location.origin"), "trevanto://localhost");
    assert.ok(fs.existsSync(path.join(home, "data", "com.trevanto.desktop", "webview")));
  } finally {
    await window.close();
  }
});

test("a test page calls every command through the real bridge", async () => {
  const home = makeHome("bridge");
  const log = installRecorder(home);
  const dir = path.join(home, "work");
  const tree = path.join(dir, "tree");
  const big = randomBytes(15 * 1024 * 1024);
  fs.mkdirSync(path.join(dir, "out"), { recursive: true });
  fs.writeFileSync(path.join(dir, "big.bin"), big);
  fs.writeFileSync(path.join(dir, "vacio.pdf"), "");
  fs.writeFileSync(path.join(dir, "programa.exe"), "MZ");
  fs.mkdirSync(path.join(dir, "carpeta.exe"));
  fs.writeFileSync(
    path.join(dir, "expected.json"),
    JSON.stringify({ bigSha256: createHash("sha256").update(big).digest("hex") }),
  );
  const cv = (p, text) => {
    fs.mkdirSync(path.dirname(path.join(tree, p)), { recursive: true });
    fs.writeFileSync(path.join(tree, p), text);
  };
  cv("RRHH/Operador de camión/Bumeran/Ana Pérez.pdf", "%PDF ana");
  cv("RRHH/Operador de camión/Computrabajo/ana.PDF", "%PDF ana");
  cv("RRHH/Operador de camión/Computrabajo/notas.xlsx", "x");
  cv("RRHH/Operador de camión/suelto.pdf", "x");
  cv("RRHH/Geólogo/LinkedIn/~$cv.docx", "lock");
  cv("fuera/Geólogo/LinkedIn/no-se-mira.pdf", "x");
  // A name that is not UTF-8 (Latin-1 "é"), as an old USB stick may carry.
  const latin1Name = Buffer.concat([
    Buffer.from(path.join(tree, "RRHH/Geólogo/LinkedIn/Jos")),
    Buffer.from([0xe9]),
    Buffer.from(".pdf"),
  ]);
  fs.writeFileSync(latin1Name, "%PDF jose");

  const child = startProgram(path.join(build, "e2e", "trevanto-smoke"), [dir], desktopEnv(home));
  try {
    const resultsFile = path.join(dir, "out", "results.json");
    // The page writes its results last, in one piece: present means complete and parseable.
    const results = await waitFor("the page's results", () => {
      try {
        return JSON.parse(fs.readFileSync(resultsFile, "utf8"));
      } catch {
        return null;
      }
    }, 90000);
    const failed = results.filter((r) => !r.ok);
    assert.deepEqual(failed, [], JSON.stringify(failed, null, 2));
    assert.equal(results.length, 21);
    // Without a deployment of its own, the window's server is the one `make run` starts.
    const connections = JSON.parse(fs.readFileSync(path.join(dir, "out", "connections.json"), "utf8"));
    assert.equal(connections.address, "http://127.0.0.1:8787");
    assert.deepEqual(connections.certificate, { tls: false });

    assert.ok(big.equals(fs.readFileSync(path.join(dir, "out", "big-copy.bin"))), "15 MB copy differs");
    assert.equal(fs.readFileSync(path.join(dir, "out", "pk.bin"), "latin1"), "PK");

    // The page's scan equals the command-line scan of the same tree.
    const { stdout } = await run(path.join(build, "bench", "scan-tree"), [tree], { maxBuffer: 1 << 24 });
    const pageScan = JSON.parse(fs.readFileSync(path.join(dir, "out", "scan.json"), "utf8"));
    assert.deepEqual(pageScan, JSON.parse(stdout));
    assert.equal(pageScan.entries.length, 2);
    assert.equal(pageScan.entries[0].sha256, pageScan.entries[1].sha256);
    assert.deepEqual(
      pageScan.skipped.filter((s) => s.reason === "nombre").map((s) => s.path),
      [path.join(tree, "RRHH/Geólogo/LinkedIn/Jos\uFFFD.pdf")],
    );

    // Copies to open go to the session's private runtime folder, not the shared temporary one.
    const temp = path.join(home, "runtime", "trevanto", "Informe_ 2024_05.PDF");
    assert.equal(fs.readFileSync(temp, "utf8"), "%PDF-1.4\n%informe\n");
    assert.equal(fs.statSync(path.dirname(temp)).mode & 0o777, 0o700);
    assert.equal(fs.statSync(temp).mode & 0o777, 0o600);
    assert.ok(!fs.existsSync(path.join(home, "tmp", "trevanto")));
    const opened = await waitFor("the recorder", () =>
      fs.existsSync(log) && fs.readFileSync(log, "utf8").split("\n").filter(Boolean).length >= 2
        ? fs.readFileSync(log, "utf8").split("\n").filter(Boolean)
        : null,
    );
    assert.deepEqual(opened.sort(), [path.join(dir, "carpeta.exe"), temp].sort());

    const storeDir = path.join(home, "data", "com.trevanto.desktop");
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(storeDir, "config.json"))), { cvFolder: tree });
    const session = await waitFor("the auto-save", () =>
      fs.existsSync(path.join(storeDir, "session.json")) &&
      JSON.parse(fs.readFileSync(path.join(storeDir, "session.json"))),
    );
    assert.deepEqual(session, { token: "t-123" });
    assert.deepEqual(fs.readdirSync(path.join(dir, "nuevo")).sort(), ["A", "B"]);
    const timing = results.find((r) => r.name === "read 15 MB byte-exact").detail;
    console.log(`read of 15 MB through the bridge: ${timing.readMs.toFixed(1)} ms`);
  } finally {
    await stop(child);
  }
});

test("an account made in the window stays signed in across two starts, until it signs out", async () => {
  const home = makeHome("session");
  const server = await startServer(home);
  // Another server's address in the file is ignored: the window uses the deployment's own.
  writeStore(home, "config.json", { apiBaseUrl: "http://otro-servidor:9999", cvFolder: null, syncOnOpen: false });
  const token = () => readStore(home, "session.json")?.token;
  let window;
  try {
    window = await openWindow(home, server.url);
    await window.click("button", "Crear una cuenta");
    await window.fill("Nombre completo", "Rosa Huaman");
    await window.fill("Cargo", "Reclutadora");
    await window.fill("Correo electrónico", "rosa@minera.pe");
    await window.fill("Contraseña", "clave segura 2");
    await window.fill("Repetir", "clave segura 2");
    await window.click("button", "Crear cuenta");
    await window.role("button", "Cerrar sesión");
    const first = await waitFor("the token in session.json", token);
    await window.close();

    window = await openWindow(home, server.url);
    await window.role("button", "Cerrar sesión");
    assert.equal(token(), first);

    // Another window's changes reach this one on the stream it holds: none of the requests
    // for what changed that it sent ends while two changes come in.
    const ended = () =>
      window.session.execute(
        "return performance.getEntriesByType('resource').filter((e) => e.name.includes('/api/state?since=')).length",
      );
    await window.text("Minera Andina S.A.A.");
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const before = await ended();
    for (const companyName of ["Minera del Sur S.A.", "Minera del Norte S.A."]) {
      const changed = await fetch(`${server.url}/api/settings`, {
        method: "PATCH",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${first}` },
        body: JSON.stringify({ companyName }),
      });
      assert.equal(changed.status, 200);
      await window.text(companyName);
    }
    assert.equal(await ended(), before);

    await window.click("button", "Cerrar sesión");
    await window.role("heading", "Ingresar");
    await waitFor("the token gone from session.json", () => !token());
    await window.signIn({ email: "rosa@minera.pe", password: "clave segura 2" });
    assert.ok(await waitFor("a new token", () => token() !== first && token()));
  } finally {
    await window?.close();
    await server.stop();
  }
});
