// Times the CV folder synchronisation at start, through the real window (under Xvfb)
// against the real server, next to its floors measured in the same run:
//   first run (2,000 new CVs):  the scan plus three parallel `curl` uploads of the same files
//   second run (nothing new):   the scan alone
// A run's time is the span its stored summary records, from the start of the run (before
// the scan) to its end.
//
//   node bench/sync/run.mjs [--files 2000]
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import {
  build,
  bundled,
  desktopEnv,
  makeHome,
  readLocalStorage,
  startBundledServer,
  startProgram,
  startXvfb,
  stop,
  waitFor,
  writeStore,
} from "../../e2e/desktop/support.mjs";

const run = promisify(execFile);
const files = Number(process.argv[process.argv.indexOf("--files") + 1] || 2000) || 2000;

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

async function timedWindowRun(home, root) {
  writeStore(home, "config.json", { cvFolder: root, syncOnOpen: true });
  const before = Date.now();
  const window = startProgram(path.join(build, "trevanto"), [], desktopEnv(home));
  try {
    const summary = await waitFor(
      "the summary",
      async () => {
        const text = await readLocalStorage(home, "trevanto.lastSyncSummary");
        const value = text && JSON.parse(text);
        return value && Date.parse(value.finishedAt) >= before && value;
      },
      900000,
    );
    return { ms: Date.parse(summary.finishedAt) - Date.parse(summary.startedAt), summary };
  } finally {
    await stop(window);
  }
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
  const started = process.hrtime.bigint();
  const answer = await api("POST", "/api/cv-files/check", token, { items });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (answer.results.some((r) => r.status !== "duplicate")) throw new Error("check: not all duplicates");
  return ms;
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
const server = await startBundledServer(home);
if (!server) throw new Error("el puerto 8787 ya está en uso");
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
  const scan = await scanMs(tree);
  const first = await timedWindowRun(home, tree);
  const second = await timedWindowRun(home, tree);
  const secondScan = await scanMs(tree);
  const check = await checkMs(tree, token, windowPositions);

  // The same number of different files, uploaded by curl to positions the window never used.
  const curlTree = path.join(home, "cvs-curl");
  makeTree(curlTree, curlPositions, sources, files, "b");
  const curlScan = await scanMs(curlTree);
  const curl = await curlUploads(curlTree, token, curlPositions, sources);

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
    scanAloneMs: Math.round(Math.min(scan, secondScan)),
    secondRatio: +(secondMs / Math.min(scan, secondScan)).toFixed(2),
    // Where the second run's time goes beyond the scan: the one check call, timed alone.
    checkCallMs: Math.round(check),
    targets: { firstRatio: 1.3, secondRatio: 1.2 },
  };
  console.log(JSON.stringify(report, null, 2));
} finally {
  await stop(server);
  xvfb.kill();
}
