// node bench/state/run.mjs [COUNTS...]   (after `make build`; default 100 10000 50000)
// A one-record change as two recruiters see it, in Debian's Chromium against the real server
// filled with generated applications: on the first page, the time from the click on "Guardar"
// (a new career for the person of a listed application that has only that one) to the list's
// row showing it; on a second page, signed in as another account and left alone, the time from
// the same click to its list showing the change through the request it keeps open. Each figure
// is the median of five changes; ratios are against the first (smallest) size. Targets: the
// first page within 3x its figure at the smallest size, the second page within 2 s.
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
const CHANGES = 5;
const admin = { fullName: "Ana Torres", email: "ana@minera.pe", password: "clave-segura-1" };
const recruiter = { fullName: "Luis Condori", email: "luis@minera.pe", password: "clave-segura-2" };

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function post(server, route, body, token) {
  const response = await fetch(server.url + route, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${route}: ${response.status} ${await response.text()}`);
  return response.json();
}

// In the page before its scripts: the wall-clock moment (shared by both pages) a list row
// shows the awaited text, taken in the frame after it entered the page; and, on the first
// page, the moment of the click on "Guardar".
function watchRows() {
  const now = () => performance.timeOrigin + performance.now();
  window.__bench = { awaited: null, seen: null, clicked: null };
  new MutationObserver(() => {
    const { awaited } = window.__bench;
    if (!awaited || window.__bench.seen !== null) return;
    const rows = document.querySelectorAll(".tv-cand-list__row");
    if (![...rows].some((row) => row.textContent.includes(awaited))) return;
    window.__bench.seen = 0;
    requestAnimationFrame(() => setTimeout(() => (window.__bench.seen = now()), 0));
  }).observe(document, { childList: true, subtree: true, characterData: true });
  document.addEventListener(
    "click",
    (event) => {
      if (event.target.closest?.("button")?.textContent === "Guardar") window.__bench.clicked = now();
    },
    true,
  );
}

async function openPage(browser, server, token) {
  const page = await browser.newPage({ viewport: { width: 1366, height: 860 } });
  await page.addInitScript(watchRows);
  await page.addInitScript((t) => localStorage.setItem("tv-token", t), token);
  await page.goto(server.url);
  await page.locator(".tv-cand-list__row").first().waitFor({ timeout: 300_000 });
  return page;
}

const awaitText = (page, text) =>
  page.evaluate((t) => Object.assign(window.__bench, { awaited: t, seen: null }), text);
const seenAt = (page) =>
  page.waitForFunction(() => window.__bench.seen || null, null, { timeout: 60_000 }).then((h) => h.jsonValue());

async function measure(browser, count) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "trevanto-state-page-bench-"));
  execFileSync(path.join(build, "bench", "fill-applications"), [data, String(count)]);
  const server = await startServer({ args: ["--data", data] });
  try {
    const adminToken = (await post(server, "/api/auth/register", admin)).accessToken;
    const { code } = await post(server, "/api/invitations", { note: "Luis", days: 7 }, adminToken);
    const recruiterToken = (await post(server, "/api/auth/register", { ...recruiter, inviteCode: code })).accessToken;
    const first = await openPage(browser, server, adminToken);
    const second = await openPage(browser, server, recruiterToken);
    // The third listed application is a person's only one (one person in five applies twice).
    await first.locator(".tv-cand-list__row").nth(2).getByRole("button").click();
    const person = first.locator(".tv-cand-detail .tv-person");
    const own = [];
    const other = [];
    for (let change = 0; change < CHANGES; change++) {
      const career = `Carrera de prueba ${count}-${change}`;
      await person.getByRole("button", { name: "Editar" }).click();
      await person.getByLabel("Carrera").fill(career);
      await Promise.all([awaitText(first, career), awaitText(second, career)]);
      // The second page's request is open again after the last change.
      await second.waitForTimeout(1000);
      await person.getByRole("button", { name: "Guardar" }).click();
      const [seenHere, seenThere] = await Promise.all([seenAt(first), seenAt(second)]);
      const clicked = await first.evaluate(() => window.__bench.clicked);
      own.push(seenHere - clicked);
      other.push(seenThere - clicked);
      await person.getByRole("button", { name: "Editar" }).waitFor();
    }
    await first.close();
    await second.close();
    return { count, ownMs: median(own), otherMs: median(other), otherMaxMs: Math.max(...other) };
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
  clickToListMs: round(r.ownMs),
  secondPageMs: round(r.otherMs),
  secondPageMaxMs: round(r.otherMaxMs),
  clickToListRatio: round(r.ownMs / base.ownMs),
  secondPageRatio: round(r.otherMs / base.otherMs),
}));
console.table(report);
const last = report[report.length - 1];
console.log(
  `${last.applications} applications against ${report[0].applications}: click to list ${last.clickToListRatio}x ` +
    `(target <= 3x); the second page saw it in ${last.secondPageMs} ms, at most ${last.secondPageMaxMs} ms (target <= 2000 ms)`,
);
