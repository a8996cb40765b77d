// Times the CV folder synchronisation at start, through the real window (under Xvfb)
// against the real server, next to its peers measured in the same run:
//   first run (2,000 new small CVs): the scan plus three parallel `curl` uploads of as many
//                                    files
//   second run (nothing new):        the full hashing scan of the same tree (the window's
//                                    scan reads only what changed, from its digest cache)
//   second run over 1,000 CVs of 1 MB (nothing new): the full hashing scan of that tree
// The check call of each second run is timed alone as well, to show its share.
// A run's time is the span its stored summary records, from the start of the run (before
// the scan) to its end.
//
//   node bench/sync/run.mjs [--files 2000] [--large 1000]   (--large 0 leaves the 1 MB tree out)
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import {
  build,
  makeHome,
  openWindow,
  startServer,
  startXvfb,
  writeStore,
} from "../../e2e/desktop/support.mjs";

const run = promisify(execFile);
const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at < 0 ? fallback : Number(process.argv[at + 1]);
};
const files = option("--files", 2000);
const largeFiles = option("--large", 1000);

let bundled;

async function api(method, route, token, body) {
  const response = await fetch(`${bundled}${route}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body && JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method} ${route}: ${response.status}`);
  return response.json();
}

function makeTree(root, positions, sources, count, seed) {
  fs.rmSync(root, { recursive: true, force: true });
  for (let i = 0; i < count; i++) {
    const dir = path.join(root, positions[i % positions.length].folderName, sources[i % sources.length].folderName);
    fs.mkdirSync(dir, { recursive: true });
    // Small text CVs, each distinct, a few KB as a one-page CV is.
    const body = `Postulante ${seed}-${i}\ncorreo${i}@ejemplo.pe\n${"Experiencia en operaciones mineras. ".repeat(60)}\n`;
    fs.writeFileSync(path.join(dir, `cv-${i}.txt`), body);
  }
}

// CVs of 1 MB each, distinct by their first bytes, as scanned documents are: DOCX by their
// signature, with no text the server could read.
function makeLargeTree(root, positions, sources, count) {
  fs.rmSync(root, { recursive: true, force: true });
  const bulk = crypto.randomBytes(1024 * 1024);
  for (let i = 0; i < count; i++) {
    const dir = path.join(root, positions[i % positions.length].folderName, sources[i % sources.length].folderName);
    fs.mkdirSync(dir, { recursive: true });
    const head = Buffer.from(`PK\x03\x04 documento ${i} `, "latin1");
    fs.writeFileSync(path.join(dir, `cv-grande-${i}.docx`), Buffer.concat([head, bulk.subarray(head.length)]));
  }
}

// Files written within 2 seconds of a scan are read again by the next one: let them age.
const settle = () => new Promise((resolve) => setTimeout(resolve, 2500));

// The summary the window stores for a run that started after `before`, read by its page.
function summaryOfRunAfter(window, before, timeoutMs) {
  return window.waitForLocalStorage(
    "trevanto.lastSyncSummary",
    (text) => {
      const value = JSON.parse(text);
      return Date.parse(value.startedAt) >= before && value;
    },
    timeoutMs,
  );
}

async function timedWindowRun(home, root) {
  writeStore(home, "config.json", { cvFolder: root, syncOnOpen: true });
  const before = Date.now();
  const window = await openWindow(home, bundled);
  try {
    const summary = await summaryOfRunAfter(window, before, 900000);
    const finished = Date.parse(summary.finishedAt);
    // The span the run records, and the time from the window's start to the run's end.
    return { ms: finished - Date.parse(summary.startedAt), fromStartMs: finished - before, summary };
  } finally {
    await window.close();
  }
}

// The quicker of two runs with nothing new: each run starts with a new window, whose own
// start-up or drawing competes with it.
async function bestWindowRun(home, root, run = timedWindowRun) {
  const a = await run(home, root);
  const b = await run(home, root);
  return a.ms <= b.ms ? a : b;
}

// "Sincronizar ahora" pressed on the CV folder screen of a window that has finished
// opening: the same run as at the start, without the window's own start-up beside it.
async function onDemandRun(home, root) {
  writeStore(home, "config.json", { cvFolder: root, syncOnOpen: false });
  const window = await openWindow(home, bundled);
  try {
    await window.openSection("Carpeta de CVs");
    const before = Date.now();
    await window.click("button", "Sincronizar ahora");
    const summary = await summaryOfRunAfter(window, before, 120000);
    return { ms: Date.parse(summary.finishedAt) - Date.parse(summary.startedAt), summary };
  } finally {
    await window.close();
  }
}

// The same run with the window's digest cache gone, as every run was before it: every
// file is read and hashed again.
async function uncachedWindowRun(home, root) {
  fs.rmSync(path.join(home, "data", "com.trevanto.desktop", "cv-digests.bin"), { force: true });
  return timedWindowRun(home, root);
}

async function scanMs(root) {
  const started = process.hrtime.bigint();
  await run(path.join(build, "bench", "scan-tree"), [root], { maxBuffer: 1 << 28 });
  return Number(process.hrtime.bigint() - started) / 1e6;
}

// The check call of a run with nothing new, from here: every file of the tree at once.
async function checkMs(root, token, positions) {
  const items = [];
  for (const position of positions) {
    const dir = path.join(root, position.folderName);
    if (!fs.existsSync(dir)) continue;
    for (const source of fs.readdirSync(dir)) {
      for (const name of fs.readdirSync(path.join(dir, source))) {
        const sha256 = crypto.createHash("sha256").update(fs.readFileSync(path.join(dir, source, name))).digest("hex");
        items.push({ sha256, positionId: position.id });
      }
    }
  }
  // The best of five: one call is at the mercy of whatever else the machine does.
  let best = Infinity;
  for (let i = 0; i < 5; i++) {
    const started = process.hrtime.bigint();
    const answer = await api("POST", "/api/cv-files/check", token, { items });
    best = Math.min(best, Number(process.hrtime.bigint() - started) / 1e6);
    if (answer.results.some((r) => r.status !== "duplicate")) throw new Error("check: not all duplicates");
  }
  return best;
}

async function curlUploads(root, token, positions, sources) {
  const list = [];
  for (const position of positions) {
    for (const source of sources) {
      const dir = path.join(root, position.folderName, source.folderName);
      if (!fs.existsSync(dir)) continue;
      for (const name of fs.readdirSync(dir)) list.push({ file: path.join(dir, name), position, source });
    }
  }
  const started = process.hrtime.bigint();
  let next = 0;
  const worker = async () => {
    while (next < list.length) {
      const { file, position, source } = list[next++];
      await run("curl", [
        "-fsS", "-o", "/dev/null", "-H", `Authorization: Bearer ${token}`,
        "-F", `file=@${file}`, "-F", `positionId=${position.id}`, "-F", `sourceId=${source.id}`,
        "-F", "origin=sync_local", `${bundled}/api/cv-files`,
      ]);
    }
  };
  await Promise.all([worker(), worker(), worker()]);
  return Number(process.hrtime.bigint() - started) / 1e6;
}

const { child: xvfb } = await startXvfb();
const home = makeHome("bench-sync");
const server = await startServer(home);
bundled = server.url;
try {
  const { accessToken: token } = await fetch(`${bundled}/api/auth/register`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ fullName: "Banco de Pruebas", email: "bench@minera.pe", password: "clave de prueba" }),
  }).then((r) => r.json());
  writeStore(home, "session.json", { token });
  const state = await api("GET", "/api/state", token);
  const half = Math.ceil(state.positions.length / 2);
  const windowPositions = state.positions.slice(0, half);
  const curlPositions = state.positions.slice(half);
  const sources = state.jobBoards;

  const tree = path.join(home, "cvs");
  makeTree(tree, windowPositions, sources, files, "a");
  await settle();
  const scan = await scanMs(tree);
  const first = await timedWindowRun(home, tree);
  const second = await bestWindowRun(home, tree);
  const uncached = await bestWindowRun(home, tree, uncachedWindowRun);
  const onDemand = await bestWindowRun(home, tree, onDemandRun);
  const secondScan = await scanMs(tree);
  const check = await checkMs(tree, token, windowPositions);

  // The same number of different files, uploaded by curl to positions the window never used.
  const curlTree = path.join(home, "cvs-curl");
  makeTree(curlTree, curlPositions, sources, files, "b");
  const curlScan = await scanMs(curlTree);
  const curl = await curlUploads(curlTree, token, curlPositions, sources);

  // The same positions, other content: 1 MB CVs the window uploads once, then finds again.
  let large = null;
  if (largeFiles > 0) {
    const largeTree = path.join(home, "cvs-grandes");
    makeLargeTree(largeTree, windowPositions, sources, largeFiles);
    await settle();
    const upload = await timedWindowRun(home, largeTree);
    const again = await bestWindowRun(home, largeTree);
    const againUncached = await bestWindowRun(home, largeTree, uncachedWindowRun);
    const fullScan = Math.min(await scanMs(largeTree), await scanMs(largeTree));
    const largeCheck = await checkMs(largeTree, token, windowPositions);
    large = {
      files: largeFiles,
      uploaded: upload.summary.uploaded,
      secondUploaded: again.summary.uploaded,
      firstSyncMs: Math.round(upload.ms),
      secondSyncMs: Math.round(again.ms),
      secondFromStartMs: again.fromStartMs,
      secondSyncWithoutCacheMs: Math.round(againUncached.ms),
      fullScanMs: Math.round(fullScan),
      secondRatio: +(again.ms / fullScan).toFixed(2),
      checkCallMs: Math.round(largeCheck),
      target: 0.5,
    };
  }

  const firstMs = first.ms;
  const secondMs = second.ms;
  const firstFloor = curlScan + curl;
  const report = {
    files,
    uploaded: first.summary.uploaded,
    secondUploaded: second.summary.uploaded,
    firstSyncMs: Math.round(firstMs),
    firstFloorMs: Math.round(firstFloor),
    firstRatio: +(firstMs / firstFloor).toFixed(2),
    secondSyncMs: Math.round(secondMs),
    // From the window's start to the end of that run: the run waits for the first snapshot.
    secondFromStartMs: second.fromStartMs,
    secondSyncWithoutCacheMs: Math.round(uncached.ms),
    // The full hashing scan of the same tree, as the window's scan was before its cache.
    scanAloneMs: Math.round(Math.min(scan, secondScan)),
    secondRatio: +(secondMs / Math.min(scan, secondScan)).toFixed(2),
    // The same run pressed on the CV folder screen once the window has opened.
    onDemandSyncMs: Math.round(onDemand.ms),
    onDemandRatio: +(onDemand.ms / Math.min(scan, secondScan)).toFixed(2),
    // The second run's one check call, timed alone.
    checkCallMs: Math.round(check),
    large,
    targets: { firstRatio: 1.3, secondRatio: 2, largeSecondRatio: 0.5 },
  };
  console.log(JSON.stringify(report, null, 2));
} finally {
  await server.stop();
  xvfb.kill();
}
