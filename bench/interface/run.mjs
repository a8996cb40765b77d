// node bench/interface/run.mjs [COUNTS...]   (after `make build`; default 100 10000 50000)
// The Candidates screen in Debian's Chromium against the real server, filled with generated
// applications: the time from the snapshot applied to the list drawn, and from a keystroke
// in the search to the filtered list drawn, for each size in one run; the snapshot's own
// parse in the page is the floor. Ratios are against the first (smallest) size. The keystroke
// figure is the median over typing "quispe 1" letter by letter; the slowest letter is shown too.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const build = process.env.TREVANTO_BUILD ?? path.join(root, "build");
const require = createRequire(path.join(root, "e2e", "package.json"));
const { chromium } = require("playwright-core");
const { startServer } = await import(path.join(root, "e2e/browser/support.mjs"));

const counts = process.argv.slice(2).map(Number);
if (counts.length === 0) counts.push(100, 10_000, 50_000);
const TYPED = "quispe 1";
const user = { fullName: "Ana Torres", email: "ana@minera.pe", password: "clave-segura-1" };

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// In the page before its scripts: the moment the list's first row is on screen (the frame
// after it entered the page), and the same after every keystroke in the search.
function watchList() {
  const painted = (then) => requestAnimationFrame(() => setTimeout(then, 0));
  window.__bench = { drawn: null, keys: [] };
  new MutationObserver((records, observer) => {
    if (!document.querySelector(".tv-cand-list__row")) return;
    observer.disconnect();
    painted(() => (window.__bench.drawn = performance.now()));
  }).observe(document, { childList: true, subtree: true });
  // React draws a keystroke's list within the input event's task, before the next frame.
  let start = 0;
  document.addEventListener(
    "keydown",
    (event) => {
      if (event.target.matches?.(".tv-cand-filters__search")) start = performance.now();
    },
    true,
  );
  document.addEventListener(
    "input",
    (event) => {
      if (!event.target.matches?.(".tv-cand-filters__search")) return;
      const began = start;
      painted(() => window.__bench.keys.push(performance.now() - began));
    },
    true,
  );
}

async function measure(browser, count) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "trevanto-interface-bench-"));
  execFileSync(path.join(build, "bench", "fill-applications"), [data, String(count)]);
  const server = await startServer({ args: ["--data", data] });
  try {
    const made = await fetch(`${server.url}/api/auth/register`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(user),
    }).then((r) => r.json());
    const page = await browser.newPage({ viewport: { width: 1366, height: 860 } });
    await page.addInitScript(watchList);
    await page.addInitScript((token) => localStorage.setItem("tv-token", token), made.accessToken);
    // The machine may be busy: the median of five loads.
    const draws = [];
    for (let load = 0; load < 5; load++) {
      await (load === 0 ? page.goto(server.url) : page.reload());
      await page.waitForFunction(() => window.__bench.drawn !== null, null, { timeout: 300_000 });
      draws.push(
        await page.evaluate(
          () => window.__bench.drawn - performance.getEntriesByName("trevanto:snapshot-applied")[0].startTime,
        ),
      );
    }
    const firstDraw = median(draws);
    const parse = await page.evaluate(async (token) => {
      const text = await fetch("/api/state", { headers: { Authorization: `Bearer ${token}` } }).then((r) => r.text());
      const times = [];
      for (let i = 0; i < 3; i++) {
        const start = performance.now();
        JSON.parse(text);
        times.push(performance.now() - start);
      }
      return { ms: times.sort((a, b) => a - b)[1], bytes: text.length };
    }, made.accessToken);
    // The search lines are built while the page is idle after the first draw.
    await page.waitForTimeout(2500);
    const search = page.locator(".tv-cand-filters__search");
    await search.click();
    for (const key of TYPED) {
      await page.keyboard.type(key);
      await page.waitForFunction((n) => window.__bench.keys.length >= n, TYPED.indexOf(key) + 1);
    }
    const keys = await page.evaluate(() => window.__bench.keys);
    await page.close();
    return {
      count,
      firstDrawMs: firstDraw,
      keystrokeMs: median(keys),
      keystrokeMaxMs: Math.max(...keys),
      parseMs: parse.ms,
      snapshotBytes: parse.bytes,
    };
  } finally {
    await server.stop();
    fs.rmSync(data, { recursive: true, force: true });
  }
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
const rows = [];
try {
  for (const count of counts) rows.push(await measure(browser, count));
} finally {
  await browser.close();
}
const base = rows[0];
const round = (n) => Math.round(n * 10) / 10;
const report = rows.map((r) => ({
  applications: r.count,
  snapshotMB: round(r.snapshotBytes / 1e6),
  parseMs: round(r.parseMs),
  firstDrawMs: round(r.firstDrawMs),
  keystrokeMs: round(r.keystrokeMs),
  keystrokeMaxMs: round(r.keystrokeMaxMs),
  parseRatio: round(r.parseMs / base.parseMs),
  firstDrawRatio: round(r.firstDrawMs / base.firstDrawMs),
  keystrokeRatio: round(r.keystrokeMs / base.keystrokeMs),
}));
console.table(report);
const last = report[report.length - 1];
console.log(
  `${last.applications} applications against ${report[0].applications}: first draw ${last.firstDrawRatio}x ` +
    `(target <= 10x), keystroke ${last.keystrokeRatio}x (target <= 3x), snapshot parse ${last.parseRatio}x`,
);
