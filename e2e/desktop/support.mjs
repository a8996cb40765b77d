// Shared by the desktop suites: Xvfb, the real recruitment server on a free port, and the
// real window driven through WebKit's own WebDriver (WebKitWebDriver), found by role and
// accessible name and waited on by condition; the native GTK dialogs driven by keyboard as a
// person would, waited on by their presence on the screen.
import assert from "node:assert/strict";
import { spawn, execFile } from "node:child_process";
import { before, after } from "node:test";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";
import { promisify } from "node:util";

export const run = promisify(execFile);
export const build =
  process.env.TREVANTO_BUILD ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../build");
export const artifacts = path.join(build, "e2e-artifacts");
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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

// Asks `check` until it answers something truthy, which it then answers; the last error
// `check` threw is part of the failure's message.
export async function waitFor(what, check, timeoutMs = 60000) {
  const until = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > until) {
      throw new Error(`timed out waiting for ${typeof what === "function" ? what() : what}${lastError ? `: ${lastError.message}` : ""}`);
    }
    await pause(100);
  }
}

export function startProgram(command, args, env) {
  const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  child.output = "";
  child.stdout.on("data", (d) => (child.output += d));
  child.stderr.on("data", (d) => (child.output += d));
  child.exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  return child;
}

// The X windows titled exactly `title` that are on the screen.
export async function visibleWindows(title) {
  const x = { env: { PATH: process.env.PATH, DISPLAY: display } };
  const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  try {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", `^${escaped}$`], x);
    return stdout.split("\n").filter(Boolean);
  } catch {
    return []; // xdotool answers 1 when nothing matches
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

// How each kind of native dialog takes a typed path: the keys that lead to the field the
// path goes in, and the key that confirms. A save dialog's name field has the focus and
// takes a whole path; an open dialog takes one in its location field (Ctrl+L); a folder
// chooser too (it opens on the home folder), and is confirmed with its accept button's
// access key, since Enter there would only complete the name.
const dialogKeys = {
  save: { lead: ["ctrl+a"], confirm: "Return" },
  open: { lead: ["ctrl+l"], confirm: "Return" },
  folder: { lead: ["ctrl+l"], confirm: "alt+a" },
};

// Types `text` into the focused GTK field. xdotool types a letter the keyboard map lacks
// (ó, ñ) by mapping it onto a spare key for a moment, and a program slower than that moment
// reads the key after the map is back: the letter is lost ("Perforacin"). Such letters go in
// as a person without them on the keyboard enters them in GTK: Ctrl+Shift+U, the code, space.
async function typeText(text, x) {
  for (const [part] of text.matchAll(/[\x20-\x7e]+|[^\x20-\x7e]/gu)) {
    if (/^[\x20-\x7e]/.test(part)) {
      await run("xdotool", ["type", "--delay", "10", part], x);
    } else {
      await run("xdotool", ["key", "ctrl+shift+u"], x);
      await run("xdotool", ["type", "--delay", "10", part.codePointAt(0).toString(16)], x);
      await run("xdotool", ["key", "space"], x);
    }
  }
}

// A native GTK dialog titled `title`, driven as a person would: wait for it to be on the
// screen, give it the keyboard, type `text` (a path) where its kind takes one, confirm, and
// wait for it to go away.
export async function answerNativeDialog(title, text, kind = "save") {
  const { lead, confirm } = dialogKeys[kind];
  const [dialog] = await waitFor(`the dialog «${title}»`, () => visibleWindows(title).then((w) => w.length && w), 30000);
  const x = { env: { PATH: process.env.PATH, DISPLAY: display } };
  // The chooser reads the typed folder in the background and lets a confirmation made
  // before that pass unheeded, so the confirmation is made again while the dialog is still
  // there; keys sent while it was still settling may be lost, so a path that never took is
  // typed again from the start (the field selected whole first), as a person would.
  for (let attempt = 1; ; attempt++) {
    await run("xdotool", ["windowfocus", "--sync", dialog], x);
    for (const key of [...lead, "ctrl+a"]) await run("xdotool", ["key", key], x);
    await typeText(text, x);
    let polls = 0;
    const closed = await waitFor(`the dialog «${title}» to close`, async () => {
      if ((await visibleWindows(title)).length === 0) return true;
      if (polls++ % 10 === 0) await run("xdotool", ["key", confirm], x);
      return false;
    }, 15000).then(() => true, (error) => (attempt === 3 ? Promise.reject(error) : false));
    if (closed) return;
  }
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

// Stops a program and everything it started, and for the window waits until it is gone from
// the screen, so that none of it draws on into the next test's time.
export async function stop(child) {
  if (!child) return;
  const helpers = child.pid ? descendants(child.pid) : [];
  child.kill("SIGTERM");
  await Promise.race([child.exited, pause(5000)]);
  child.kill("SIGKILL");
  await waitFor("its processes to end", async () => !helpers.some(alive), 5000).catch(() => {
    for (const pid of helpers.filter(alive)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // ended meanwhile
      }
    }
  });
  await waitFor("the window to close", async () => !(await windowGeometry("Trevanto")), 5000).catch(() => {});
}

// The recruitment server on a free loopback port with a fresh data folder of its own.
export async function startServer(home, args = []) {
  const child = startProgram(
    path.join(build, "trevanto-server"),
    ["--listen", "127.0.0.1:0", "--data", path.join(home, "server"), ...args],
    { PATH: process.env.PATH, HOME: home },
  );
  const url = await waitFor("the server's address", () => child.output.match(/http:\/\/127\.0\.0\.1:(\d+)/)?.[0], 60000)
    .catch((error) => assert.fail(`${error.message}; it said: ${child.output}`));
  return {
    url,
    child,
    // One call to the API; a refusal fails the test with its answer.
    async api(method, route, token, body) {
      const response = await fetch(`${url}${route}`, {
        method,
        headers: {
          Accept: "application/json",
          ...(token ? { Authorization: `Bearer ${token}` } : {}),
          ...(body ? { "Content-Type": "application/json" } : {}),
        },
        body: body ? JSON.stringify(body) : undefined,
      });
      const text = await response.text();
      assert.ok(response.ok, `${method} ${route}: ${response.status} ${text}`);
      return text && response.headers.get("content-type")?.includes("json") ? JSON.parse(text) : text;
    },
    stop: () => stop(child),
  };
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

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Testing Library's queries, put into the page so that controls are found by role and
// accessible name the way the interface's own tests and assistive technology find them.
const require = createRequire(import.meta.url);
const queriesSource = fs.readFileSync(
  path.join(path.dirname(require.resolve("@testing-library/dom/package.json")), "dist/@testing-library/dom.umd.min.js"),
  "utf8",
);

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const KEY = { Enter: "\uE007", Escape: "\uE00C", Control: "\uE009", Shift: "\uE008", Alt: "\uE00A" };
export { KEY };

// A name to match: a string matches exactly; a regular expression travels as its parts.
const nameArg = (name) => (name instanceof RegExp ? { source: name.source, flags: name.flags } : name ?? null);

// In the page: every element of `role` (or labelled `label`) whose name matches, inside
// `scope` (an element, or the document), skipping what is hidden from assistive technology.
const findScript = `
  const [kind, what, name, scope] = arguments;
  const lib = window.TestingLibraryDom;
  if (!lib) return null;
  const root = scope ?? document.body;
  const match = name === null ? undefined : typeof name === "string" ? name : new RegExp(name.source, name.flags);
  if (kind === "role") return lib.queryAllByRole(root, what, match === undefined ? {} : { name: match });
  if (kind === "label") return lib.queryAllByLabelText(root, what, { exact: true });
  return lib.queryAllByText(root, typeof what === "string" ? what : new RegExp(what.source, what.flags));
`;

class WebDriverError extends Error {}

// One WebDriver session over the W3C protocol: the calls the suites need, no more.
class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async call(method, route, body) {
    const response = await fetch(`${this.base}/session/${this.id}${route}`, {
      method,
      headers: body ? { "Content-Type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    const answer = await response.json();
    if (!response.ok) throw new WebDriverError(`${route}: ${answer.value?.error} ${answer.value?.message ?? ""}`);
    return answer.value;
  }

  execute(script, ...args) {
    return this.call("POST", "/execute/sync", { script, args });
  }

  async ensureQueries() {
    const present = await this.execute("return Boolean(window.TestingLibraryDom)");
    if (!present) await this.execute(`${queriesSource}; return true;`);
  }

  // All matching elements now (maybe none).
  async all(kind, what, name, within) {
    await this.ensureQueries();
    const found = await this.execute(findScript, kind, nameArg(what), nameArg(name), within ?? null);
    return found ?? [];
  }
}

// The real window under automation, with the helpers the suites use on it.
export class Window {
  constructor(session, driver, home) {
    this.session = session;
    this.driver = driver;
    this.home = home;
  }

  // Waits for exactly one element to match, and answers it. `within` narrows the search to
  // a part of the page (a dialog, a region) found before.
  async find(kind, what, name, { within, timeoutMs = 30000, first = false } = {}) {
    let count = 0;
    return waitFor(() => `${kind} «${what}»${name ? ` named «${name}»` : ""} (found ${count})`, async () => {
      const found = await this.session.all(kind, what, name, within);
      count = found.length;
      return (found.length === 1 || (first && found.length > 0)) && found[0];
    }, timeoutMs);
  }

  role(role, name, options) {
    return this.find("role", role, name, options);
  }

  label(text, options) {
    return this.find("label", text, null, options);
  }

  text(text, options) {
    return this.find("text", text, null, { first: true, ...options });
  }

  // True once no element matches.
  async gone(kind, what, name, { within, timeoutMs = 30000 } = {}) {
    return waitFor(`${what} ${name ?? ""} to go away`, async () =>
      (await this.session.all(kind, what, name, within)).length === 0, timeoutMs);
  }

  async count(kind, what, name, within) {
    return (await this.session.all(kind, what, name, within)).length;
  }

  // A click through WebDriver on the control (scrolled into view first). A control covered
  // for a moment (a closing veil) or redrawn under the click is found again and clicked.
  async click(role, name, options = {}) {
    await waitFor(`a click on ${role} «${name}»`, async () => {
      const element = await this.role(role, name, options);
      try {
        await this.session.call("POST", `/element/${element[ELEMENT]}/click`, {});
      } catch (error) {
        // Half under the sticky header a control counts as in view, so WebKit does not
        // scroll it, and the header takes the click: brought to the middle, it is tried again.
        if (String(error.message).includes("intercepted")) {
          await this.session.execute("arguments[0].scrollIntoView({ block: 'center' })", element);
        }
        throw error;
      }
      return true;
    }, options.timeoutMs ?? 30000);
  }

  async clickElement(element) {
    await this.session.call("POST", `/element/${element[ELEMENT]}/click`, {});
  }

  // Replaces the text of the field labelled `label` (or of an element found before).
  async fill(labelOrElement, text, options = {}) {
    const element = typeof labelOrElement === "string" ? await this.label(labelOrElement, options) : labelOrElement;
    await this.session.call("POST", `/element/${element[ELEMENT]}/clear`, {});
    await this.session.call("POST", `/element/${element[ELEMENT]}/value`, { text });
  }

  // Picks an option of the list box labelled `label` by its text, its value or its place,
  // clicking it as WebDriver clicks an option.
  async selectOption(labelOrElement, { text, value, index }, options = {}) {
    const select = typeof labelOrElement === "string" ? await this.label(labelOrElement, options) : labelOrElement;
    const option = await waitFor(`the option ${text ?? value ?? index}`, () =>
      this.session.execute(
        `const [select, text, value, index] = arguments;
         return [...select.options].find((o, i) =>
           text != null ? o.textContent.trim() === text : value != null ? o.value === value : i === index) ?? null;`,
        select, text ?? null, value ?? null, index ?? null,
      ), options.timeoutMs ?? 30000);
    await this.clickElement(option);
    await waitFor("the option to be chosen", () => this.session.execute("return arguments[0].selected", option), 10000);
  }

  async typeInto(element, text) {
    await this.session.call("POST", `/element/${element[ELEMENT]}/value`, { text });
  }

  // Keys pressed together (a shortcut) and let go, to whatever has the page's focus.
  async chord(...keys) {
    const down = keys.map((k) => ({ type: "keyDown", value: KEY[k] ?? k }));
    const up = keys.toReversed().map((k) => ({ type: "keyUp", value: KEY[k] ?? k }));
    await this.session.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
    await this.session.call("DELETE", "/actions");
  }

  // Waits until the text of `element` (all of it, whatever elements it is split into)
  // holds `text`.
  async holds(element, text, timeoutMs = 30000) {
    return waitFor(`«${text}» in the element`, async () => {
      const all = await this.session.execute("return arguments[0].textContent.replace(/\\s+/g, ' ')", element);
      return all.includes(text);
    }, timeoutMs);
  }

  async textOf(element) {
    return this.session.call("GET", `/element/${element[ELEMENT]}/text`);
  }

  async attribute(element, name) {
    return this.session.call("GET", `/element/${element[ELEMENT]}/attribute/${name}`);
  }

  // What the page itself holds: its local storage, read by the page.
  async localStorage(key) {
    return this.session.execute("return localStorage.getItem(arguments[0])", key);
  }

  async waitForLocalStorage(key, accept, timeoutMs = 60000) {
    return waitFor(`${key} in the page's storage`, async () => {
      const text = await this.localStorage(key);
      return text !== null && accept(text);
    }, timeoutMs);
  }

  // What the window shows, taken by the web view itself, into the artifacts folder.
  async screenshot(name) {
    fs.mkdirSync(artifacts, { recursive: true });
    const file = path.join(artifacts, name);
    fs.writeFileSync(file, Buffer.from(await this.session.call("GET", "/screenshot"), "base64"));
    return file;
  }

  // Opens a section from the main navigation by its name (a count of pending items may
  // follow it: "Requerimientos, 3 pendientes de revisión"); a section folded into the
  // navigation's menu (the control there that opens a popup) is reached through it.
  async openSection(name) {
    const nav = await this.role("navigation", "Navegación principal");
    const named = new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(\\s*,.*)?$`);
    const current = () =>
      this.session.execute(
        "return [...arguments[0].querySelectorAll('[aria-current=\"page\"]')].map((e) => e.textContent.trim())",
        nav,
      );
    const isCurrent = async () => (await current()).some((text) => text === name || text.startsWith(`${name}`) && !/^\p{L}/u.test(text.slice(name.length)));
    if (await isCurrent()) return;
    await waitFor(`the section «${name}»`, async () => {
      let buttons = await this.session.all("role", "button", named, nav);
      if (buttons.length === 0) {
        const [menu] = await this.session.execute(
          "return [...arguments[0].querySelectorAll('button[aria-haspopup], button[aria-expanded=\"false\"]')]",
          nav,
        );
        if (!menu) return false;
        await this.clickElement(menu);
        buttons = await this.session.all("role", "button", named, nav);
        if (buttons.length === 0) buttons = await this.session.all("role", "menuitem", named, nav);
      }
      if (buttons.length !== 1) return false;
      await this.clickElement(buttons[0]);
      return true;
    });
    await waitFor(`«${name}» to be the current section`, isCurrent, 30000);
  }

  // Signs in through the sign-in screen and waits for the shell.
  async signIn({ email, password }) {
    await this.fill("Correo electrónico", email);
    await this.fill("Contraseña", password);
    await this.click("button", "Ingresar");
    await this.role("button", "Cerrar sesión", { timeoutMs: 60000 });
  }

  async close() {
    try {
      await fetch(`${this.session.base}/session/${this.session.id}`, { method: "DELETE" });
    } catch {
      // the driver may be gone already
    }
    await stop(this.driver);
  }
}

// Starts the window under WebKit's WebDriver, for `home`, talking to `serverUrl`. The
// driver starts the program itself (with the driver's environment, which allows
// automation); `automation: false` leaves that out, as a normal start would.
// `sessionTimeoutMs` bounds the wait for the session, and `signal` ends it earlier (WebKit
// leaves a refused request unanswered).
export async function openWindow(
  home,
  serverUrl,
  { automation = true, env = {}, program = path.join(build, "trevanto"), args = [], sessionTimeoutMs = 120000, signal } = {},
) {
  const port = await freePort();
  const driver = startProgram(
    "WebKitWebDriver",
    [`--port=${port}`],
    desktopEnv(home, { TREVANTO_SERVER_URL: serverUrl, ...(automation ? { TREVANTO_AUTOMATION: "1" } : {}), ...env }),
  );
  const base = `http://127.0.0.1:${port}`;
  await waitFor("the WebDriver server", async () => (await fetch(`${base}/status`)).ok, 30000)
    .catch((error) => assert.fail(`${error.message}; it said: ${driver.output}`));
  let answer;
  try {
    const response = await fetch(`${base}/session`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: program, args } } },
      }),
      signal: AbortSignal.any([AbortSignal.timeout(sessionTimeoutMs), ...(signal ? [signal] : [])]),
    });
    answer = await response.json();
    if (!response.ok) throw new WebDriverError(`${answer.value?.error} ${answer.value?.message}`);
  } catch (error) {
    await stop(driver);
    throw new WebDriverError(`no session: ${error.message}; ${driver.output}`);
  }
  const window = new Window(new Session(base, answer.value.sessionId), driver, home);
  await window.session.call("POST", "/timeouts", { script: 60000 });
  return window;
}
