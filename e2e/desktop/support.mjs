// Shared by the desktop suites: Xvfb, a throw-away home for each start of the window,
// the window's geometry, screenshots and keyboard input, and child programs.
import assert from "node:assert/strict";
import { spawn, execFile } from "node:child_process";
import { before, after } from "node:test";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

export const run = promisify(execFile);
export const build =
  process.env.TREVANTO_BUILD ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../build");
const artifacts = path.join(build, "e2e-artifacts");
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The X display every helper draws on; set by startXvfb.
let display;

export async function startXvfb() {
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
  display = `:${number}`;
  return { child, display };
}

// One Xvfb for the whole test file.
export function useXvfb() {
  let xvfb;
  before(async () => {
    ({ child: xvfb } = await startXvfb());
  });
  after(() => xvfb?.kill());
}

export function desktopEnv(home, extra = {}) {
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

export function makeHome(name) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `trevanto-${name}-`));
  for (const sub of ["data", "config", "cache", "runtime", "tmp"]) fs.mkdirSync(path.join(home, sub));
  fs.chmodSync(path.join(home, "runtime"), 0o700);
  return home;
}

// The system's default handler is replaced, through the desktop's own association files,
// by a script that writes down what it was asked to open.
export function installRecorder(home) {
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

export async function waitFor(what, check, timeoutMs = 60000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(250);
  }
}

export async function windowGeometry(title) {
  let stdout;
  try {
    ({ stdout } = await run("xwininfo", ["-root", "-tree"], { env: { DISPLAY: display } }));
  } catch {
    // The tree walk fails when a window vanishes under it (a window just closed): ask again.
    return null;
  }
  const line = stdout.split("\n").find((l) => l.includes(`"${title}": (`) && !l.includes(" 10x10+"));
  const match = line && line.match(/(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/);
  return match && { width: +match[1], height: +match[2], x: +match[3], y: +match[4] };
}

export const centred = { width: 1366, height: 860, x: (1600 - 1366) / 2, y: (1000 - 860) / 2 };

// The window is mapped before its first configure: wait for it to settle where it belongs,
// and answer where it last was.
export async function settledWindow() {
  let g;
  await waitFor("the window", async () => {
    g = await windowGeometry("Trevanto");
    return g && JSON.stringify(g) === JSON.stringify(centred);
  }, 20000).catch(() => {});
  return g;
}

export async function screenshot(name) {
  fs.mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, name);
  await run("import", ["-window", "root", file], { env: { DISPLAY: display } });
  return file;
}

export async function pixel(file, x, y) {
  const { stdout } = await run("convert", [file, "-format", `%[pixel:p{${x},${y}}]`, "info:"]);
  return stdout.trim();
}

export async function keys(...sequence) {
  await run("xdotool", ["key", "--delay", "40", ...sequence], { env: { DISPLAY: display } });
}

export async function click(x, y) {
  await run("xdotool", ["mousemove", String(x), String(y), "click", "1"], { env: { DISPLAY: display } });
}

export async function type(text) {
  await run("xdotool", ["type", "--delay", "15", text], { env: { DISPLAY: display } });
}

export async function serverAnswers(url) {
  try {
    return (await fetch(`${url}/api/health`)).ok;
  } catch {
    return false;
  }
}

// Waits until the window's picture holds still (three screenshots in a row alike, at
// least half a second), so that keys sent next reach a screen that is drawn; a screen
// with a blinking caret never holds still, so the wait gives up after `timeoutMs`.
export async function stillScreen(name, g, timeoutMs = 15000) {
  const crop = `${g.width}x${g.height}+${g.x}+${g.y}`;
  const digests = [];
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const file = await screenshot(name);
    const { stdout } = await run("convert", [file, "-crop", crop, "+repage", "-format", "%#", "info:"]);
    digests.push(stdout.trim());
    if (digests.length >= 3 && digests.slice(-3).every((d) => d === digests.at(-1))) return true;
    await sleep(250);
  }
  return false;
}

// Presses one of the CV folder screen's heading actions by keyboard. From the brand (a
// known place) the actions are a fixed number of tabs away: four sections to "Carpeta de
// CVs"; then "Pruebas", "Más", "Informe Admin", the text size, "Cerrar sesión", "Subir
// CVs", "Importar carpeta", "Sincronizar ahora", "Crear estructura local".
export async function pressCvFolderAction(g, action) {
  const tabs = { sync: 8, create: 9 }[action];
  await keys("Escape");
  await click(g.x + 60, g.y + 32);
  await keys("Tab", "Tab", "Tab", "Tab", "Return");
  // The tabs below count the screen's own controls: they land where they should once the
  // section is drawn, which on a busy machine takes a moment.
  await stillScreen("desktop-cvfolder-section.png", g);
  await keys(...Array(tabs).fill("Tab"), "space");
}

export async function distinctColours(file, g) {
  const crop = `${g.width}x${g.height}+${g.x}+${g.y}`;
  const { stdout } = await run("convert", [file, "-crop", crop, "-format", "%k", "info:"]);
  return Number(stdout.trim());
}

export function startProgram(command, args, env) {
  const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  child.output = "";
  child.stdout.on("data", (d) => (child.output += d));
  child.stderr.on("data", (d) => (child.output += d));
  child.exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  return child;
}

// A process's state letter and parent, from its /proc entry (the name before them may hold
// spaces and parentheses); null once it is gone.
function processStat(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const [state, parent] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return { state, parent: Number(parent) };
  } catch {
    return null;
  }
}

// The processes started by `pid`, and theirs: the window's web view runs in processes of
// its own, which outlive their parent for a moment.
function descendants(pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    const stat = /^\d+$/.test(entry) && processStat(entry);
    if (stat) parents.set(Number(entry), stat.parent);
  }
  const found = [];
  for (let at = [pid]; at.length > 0; ) {
    const next = [...parents].filter(([, parent]) => at.includes(parent)).map(([child]) => child);
    found.push(...next);
    at = next;
  }
  return found;
}

// A process that has ended but is not yet reaped still has its entry, marked Z.
const alive = (pid) => (processStat(pid)?.state ?? "Z") !== "Z";

// Stops a program and, for the window, waits until it is gone from the screen and its web
// view's processes have ended, so that none of them draws on into the next test's time.
export async function stop(child) {
  const helpers = child.pid ? descendants(child.pid) : [];
  child.kill("SIGTERM");
  await Promise.race([child.exited, sleep(5000)]);
  child.kill("SIGKILL");
  await waitFor("the window to close", async () => !(await windowGeometry("Trevanto")), 5000).catch(() => {});
  await waitFor("its processes to end", async () => !helpers.some(alive), 5000).catch(() => {
    for (const pid of helpers.filter(alive)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // ended meanwhile
      }
    }
  });
}

export const bundled = "http://127.0.0.1:8787";

// One call to the bundled server's API; a refusal fails the test with its answer.
export async function api(method, route, token, body) {
  const response = await fetch(`${bundled}${route}`, {
    method,
    headers: { Accept: "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}), ...(body ? { "Content-Type": "application/json" } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await response.text();
  assert.ok(response.ok, `${method} ${route}: ${response.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

// The window talks to the bundled address, so the server under test must listen there;
// answers null when something else already does (a developer's own `make run`).
export async function startBundledServer(home, args = []) {
  if (await serverAnswers(bundled)) return null;
  const server = startProgram(
    path.join(build, "trevanto-server"),
    ["--listen", "127.0.0.1:8787", "--data", path.join(home, "server"), ...args],
    { PATH: process.env.PATH, HOME: home },
  );
  await waitFor("the server", () => serverAnswers(bundled));
  return server;
}

export function storeFile(home, name) {
  return path.join(home, "data", "com.trevanto.desktop", name);
}

export function writeStore(home, name, object) {
  fs.mkdirSync(path.dirname(storeFile(home, name)), { recursive: true });
  fs.writeFileSync(storeFile(home, name), JSON.stringify(object));
}

export function readStore(home, name) {
  try {
    return JSON.parse(fs.readFileSync(storeFile(home, name), "utf8"));
  } catch {
    return null;
  }
}

// Reads one key of the page's local storage from the web view's own files.
const localStorageScript = `
import glob, sqlite3, sys, time
def read(base, key):
    for db in glob.glob(base + "/**/*.sqlite3", recursive=True) + glob.glob(base + "/**/*.localstorage", recursive=True):
        try:
            con = sqlite3.connect("file:" + db + "?mode=ro", uri=True)
            for table, in con.execute("select name from sqlite_master where type='table'"):
                cols = [c[1] for c in con.execute(f"pragma table_info({table})")]
                if "key" in cols and "value" in cols:
                    for value, in con.execute(f"select value from {table} where key=?", (key,)):
                        return value.decode("utf-16-le") if isinstance(value, bytes) else value
        except sqlite3.Error:
            pass
    return None
if sys.argv[3] == "once":
    sys.stdout.write(read(sys.argv[1], sys.argv[2]) or "")
    sys.exit(0)
# Watching: one process for the whole wait, each value written once, on its own line.
last = None
while True:
    value = read(sys.argv[1], sys.argv[2])
    if value is not None and value != last:
        sys.stdout.write(value.replace("\\n", " ") + "\\n")
        sys.stdout.flush()
        last = value
    time.sleep(0.1)
`;

const webviewFolder = (home) => path.join(home, "data", "com.trevanto.desktop", "webview");

export async function readLocalStorage(home, key) {
  try {
    const { stdout } = await run("python3", ["-c", localStorageScript, webviewFolder(home), key, "once"]);
    return stdout || null;
  } catch {
    return null;
  }
}

// Waits for a value of `key` that `accept` takes (answering what it answers), read by one
// watching process rather than a new one every poll: the wait costs the machine next to
// nothing, so it does not slow down what a benchmark times meanwhile.
export function waitForLocalStorage(home, key, accept, timeoutMs = 60000) {
  const child = spawn("python3", ["-c", localStorageScript, webviewFolder(home), key, "watch"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  return new Promise((resolve, reject) => {
    let pending = "";
    const timer = setTimeout(() => finish(new Error(`timed out waiting for ${key}`)), timeoutMs);
    const finish = (error, value) => {
      clearTimeout(timer);
      child.kill();
      if (error) reject(error);
      else resolve(value);
    };
    child.stdout.on("data", (chunk) => {
      pending += chunk;
      let end;
      while ((end = pending.indexOf("\n")) >= 0) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        const value = accept(line);
        if (value) return finish(null, value);
      }
    });
    child.on("exit", (code) => finish(new Error(`the local storage watch ended with ${code}`)));
  });
}
