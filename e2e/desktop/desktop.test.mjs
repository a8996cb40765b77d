// The real desktop window under Xvfb. Needs TREVANTO_BUILD (the build folder).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFile } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const build = process.env.TREVANTO_BUILD;
const artifacts = path.join(build, "e2e-artifacts");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
let display;
let xvfb;

async function startXvfb() {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    child.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    child.on("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { child, display: `:${number}` };
}

function desktopEnv(home, extra = {}) {
  return {
    PATH: process.env.PATH,
    HOME: home,
    DISPLAY: display,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_RUNTIME_DIR: path.join(home, "runtime"),
    TMPDIR: path.join(home, "tmp"),
    NO_AT_BRIDGE: "1",
    ...extra,
  };
}

function makeHome(name) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `trevanto-${name}-`));
  for (const sub of ["data", "config", "cache", "runtime", "tmp"]) fs.mkdirSync(path.join(home, sub));
  fs.chmodSync(path.join(home, "runtime"), 0o700);
  return home;
}

// The system's default handler is replaced, through the desktop's own association files,
// by a script that writes down what it was asked to open.
function installRecorder(home) {
  const log = path.join(home, "opened.log");
  const script = path.join(home, "recorder.sh");
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\n`, { mode: 0o755 });
  const apps = path.join(home, "data", "applications");
  fs.mkdirSync(apps, { recursive: true });
  const types = ["application/pdf", "inode/directory"];
  fs.writeFileSync(
    path.join(apps, "trevanto-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %f\nMimeType=${types.join(";")};\n`,
  );
  const list = `[Default Applications]\n${types.map((t) => `${t}=trevanto-recorder.desktop`).join("\n")}\n`;
  fs.writeFileSync(path.join(home, "config", "mimeapps.list"), list);
  return log;
}

async function waitFor(what, check, timeoutMs = 60000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(250);
  }
}

async function windowGeometry(title) {
  const { stdout } = await run("xwininfo", ["-root", "-tree"], { env: { DISPLAY: display } });
  const line = stdout.split("\n").find((l) => l.includes(`"${title}": (`) && !l.includes(" 10x10+"));
  const match = line && line.match(/(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/);
  return match && { width: +match[1], height: +match[2], x: +match[3], y: +match[4] };
}

const centred = { width: 1366, height: 860, x: (1600 - 1366) / 2, y: (1000 - 860) / 2 };

// The window is mapped before its first configure: wait for it to settle where it belongs,
// and answer where it last was.
async function settledWindow() {
  let g;
  await waitFor("the window", async () => {
    g = await windowGeometry("Trevanto");
    return g && JSON.stringify(g) === JSON.stringify(centred);
  }, 20000).catch(() => {});
  return g;
}

async function screenshot(name) {
  fs.mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, name);
  await run("import", ["-window", "root", file], { env: { DISPLAY: display } });
  return file;
}

async function pixel(file, x, y) {
  const { stdout } = await run("convert", [file, "-format", `%[pixel:p{${x},${y}}]`, "info:"]);
  return stdout.trim();
}

async function keys(...sequence) {
  await run("xdotool", ["key", "--delay", "40", ...sequence], { env: { DISPLAY: display } });
}

async function type(text) {
  await run("xdotool", ["type", "--delay", "15", text], { env: { DISPLAY: display } });
}

async function serverAnswers(url) {
  try {
    return (await fetch(`${url}/api/health`)).ok;
  } catch {
    return false;
  }
}

async function distinctColours(file, g) {
  const crop = `${g.width}x${g.height}+${g.x}+${g.y}`;
  const { stdout } = await run("convert", [file, "-crop", crop, "-format", "%k", "info:"]);
  return Number(stdout.trim());
}

function startProgram(command, args, env) {
  const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  child.output = "";
  child.stdout.on("data", (d) => (child.output += d));
  child.stderr.on("data", (d) => (child.output += d));
  child.exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  return child;
}

async function stop(child) {
  child.kill("SIGTERM");
  await Promise.race([child.exited, sleep(5000)]);
  child.kill("SIGKILL");
}

before(async () => {
  ({ child: xvfb, display } = await startXvfb());
});

after(() => xvfb?.kill());

test("without a display the program ends with 101 and says why", async () => {
  const home = makeHome("nodisplay");
  const env = desktopEnv(home);
  delete env.DISPLAY;
  const child = startProgram(path.join(build, "trevanto"), [], env);
  const code = await child.exited;
  assert.equal(code, 101);
  assert.match(child.output, /^error al iniciar Trevanto: .+\n$/);
});

test("the window opens centred at 1366 × 860 and shows the embedded page", async () => {
  const home = makeHome("window");
  const child = startProgram(path.join(build, "trevanto"), [], desktopEnv(home));
  try {
    const g = await settledWindow();
    assert.deepEqual(g, centred);
    // A blank web view has a handful of colours; the page's text and card have many.
    const shot = await waitFor("the page to be drawn", async () => {
      const file = await screenshot("desktop-window.png");
      return (await distinctColours(file, g)) > 100 && file;
    });
    assert.ok(fs.existsSync(shot));
    assert.ok(fs.existsSync(path.join(home, "data", "com.trevanto.desktop", "webview")));
  } finally {
    await stop(child);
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

  const child = startProgram(path.join(build, "e2e", "trevanto-smoke"), [dir], desktopEnv(home));
  try {
    const resultsFile = path.join(dir, "out", "results.json");
    await waitFor("the page's results", () => fs.existsSync(resultsFile), 90000);
    await sleep(500);
    await screenshot("desktop-bridge.png");
    const results = JSON.parse(fs.readFileSync(resultsFile, "utf8"));
    const failed = results.filter((r) => !r.ok);
    assert.deepEqual(failed, [], JSON.stringify(failed, null, 2));
    assert.equal(results.length, 20);

    assert.ok(big.equals(fs.readFileSync(path.join(dir, "out", "big-copy.bin"))), "15 MB copy differs");
    assert.equal(fs.readFileSync(path.join(dir, "out", "pk.bin"), "latin1"), "PK");

    // The page's scan equals the command-line scan of the same tree.
    const { stdout } = await run(path.join(build, "bench", "scan-tree"), [tree], { maxBuffer: 1 << 24 });
    const pageScan = JSON.parse(fs.readFileSync(path.join(dir, "out", "scan.json"), "utf8"));
    assert.deepEqual(pageScan, JSON.parse(stdout));
    assert.equal(pageScan.entries.length, 2);
    assert.equal(pageScan.entries[0].sha256, pageScan.entries[1].sha256);

    const temp = path.join(home, "tmp", "trevanto", "Informe_ 2024_05.PDF");
    assert.equal(fs.readFileSync(temp, "utf8"), "%PDF-1.4\n%informe\n");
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

test("desktop mode keeps the session in session.json across two starts", async (t) => {
  // The window talks to the bundled address; a server already there belongs to someone else.
  const bundled = "http://127.0.0.1:8787";
  if (await serverAnswers(bundled)) {
    t.skip("el puerto 8787 ya está en uso");
    return;
  }
  const home = makeHome("session");
  const serverData = path.join(home, "server");
  const server = startProgram(
    path.join(build, "trevanto-server"),
    ["--listen", "127.0.0.1:8787", "--data", serverData],
    { PATH: process.env.PATH, HOME: home },
  );
  const store = path.join(home, "data", "com.trevanto.desktop");
  fs.mkdirSync(store, { recursive: true });
  // Another server's address in the file is ignored: the window uses the bundled one.
  fs.writeFileSync(
    path.join(store, "config.json"),
    JSON.stringify({ apiBaseUrl: "http://otro-servidor:9999", cvFolder: null, syncOnOpen: false }),
  );
  const readSession = () => {
    try {
      return JSON.parse(fs.readFileSync(path.join(store, "session.json"), "utf8"));
    } catch {
      return null;
    }
  };
  // The copper "Informe Admin" button sits at the header's right end only in the shell.
  const shellShown = async (g, name) => {
    const file = await screenshot(name);
    return (await pixel(file, g.x + g.width - 60, g.y + 31)) === "srgb(178,99,55)";
  };
  try {
    await waitFor("the server", () => serverAnswers(bundled));
    let window = startProgram(path.join(build, "trevanto"), [], desktopEnv(home));
    const g = await settledWindow();
    await sleep(1500);
    // Sign-in screen: e-mail is focused; its last link leads to the registration screen.
    await keys("Tab", "Tab", "Tab", "Return");
    await sleep(500);
    await type("Rosa Huaman");
    await keys("Tab");
    await type("Reclutadora");
    await keys("Tab");
    await type("rosa@minera.pe");
    await keys("Tab");
    await type("clave segura 2");
    await keys("Tab");
    await type("clave segura 2");
    await keys("Return");
    const first = await waitFor("the token in session.json", () => readSession()?.token);
    assert.ok(await waitFor("the shell", () => shellShown(g, "desktop-session-1.png"), 15000));
    await stop(window);

    window = startProgram(path.join(build, "trevanto"), [], desktopEnv(home));
    await settledWindow();
    assert.ok(await waitFor("the shell again", () => shellShown(g, "desktop-session-2.png"), 15000));
    assert.equal(readSession()?.token, first);
    await stop(window);
  } finally {
    await stop(server);
  }
});
