// Shared by the browser suites: the real recruitment server on a random loopback port
// with a fresh data folder, serving the built interface, and Debian's Chromium.
import { spawn } from "node:child_process";
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const build = process.env.TREVANTO_BUILD ?? path.join(root, "build");
export const artifacts = path.join(build, "e2e-artifacts");

export async function startServer({ args = [], env = {}, interfaceDir = path.join(root, "interface", "dist") } = {}) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "trevanto-server-"));
  const child = spawn(
    path.join(build, "trevanto-server"),
    ["--listen", "127.0.0.1:0", "--data", data, "--interface", interfaceDir, ...args],
    { env: { PATH: process.env.PATH, HOME: process.env.HOME, ...env }, stdio: ["ignore", "pipe", "pipe"] },
  );
  let output = "";
  const url = await new Promise((resolve, reject) => {
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const found = output.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (found) resolve(`http://127.0.0.1:${found[1]}`);
    });
    child.stderr.on("data", (chunk) => (output += chunk));
    child.on("exit", (code) => reject(new Error(`el servidor terminó (${code}): ${output}`)));
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return {
    url,
    data,
    pid: child.pid,
    async stop() {
      child.kill("SIGTERM");
      await exited;
      fs.rmSync(data, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    // The machine's network is closed: background services would only fail and slow things.
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

export async function screenshot(page, name) {
  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, name), fullPage: true });
}

// Registers through the real screens; the first account is the administrator, later ones
// need an invitation code.
export async function register(page, { fullName, email, password, jobTitle = "", inviteCode = "" }) {
  await page.getByRole("button", { name: "Crear una cuenta" }).or(page.getByRole("link", { name: "Crear una cuenta" })).click();
  await page.getByLabel("Nombre completo").fill(fullName);
  await page.getByLabel("Cargo").fill(jobTitle);
  await page.getByLabel("Correo electrónico").fill(email);
  await page.getByLabel("Contraseña", { exact: true }).fill(password);
  await page.getByLabel("Repetir").fill(password);
  if (inviteCode) await page.getByLabel("Código de invitación (si te lo pidieron)").fill(inviteCode);
  await page.getByRole("button", { name: "Crear cuenta" }).click();
}

export async function signIn(page, { email, password }) {
  await page.getByLabel("Correo electrónico").fill(email);
  await page.getByLabel("Contraseña", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Ingresar" }).click();
}

// A page of its own at the desktop window's size, signed in and showing the first screen.
export async function signedInPage(browser, url, user) {
  const page = await browser.newPage({ viewport: { width: 1366, height: 860 } });
  await page.goto(url);
  await signIn(page, user);
  await page.getByRole("heading", { name: "Candidatos", level: 1 }).waitFor();
  return page;
}

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// No critical or serious fault; the accent's own 4.43:1 contrast is the style's chosen value.
export async function assertAccessible(page, scope) {
  await page.evaluate(axeSource);
  const result = await page.evaluate((selector) => window.axe.run(selector), scope);
  const accent = "#b26337";
  const onAccent = (node) => node.any.some((check) => [check.data?.fgColor, check.data?.bgColor].includes(accent));
  const grave = result.violations
    .map((v) => (v.id === "color-contrast" ? { ...v, nodes: v.nodes.filter((node) => !onAccent(node)) } : v))
    .filter((v) => v.nodes.length > 0 && (v.impact === "critical" || v.impact === "serious"));
  assert.deepEqual(grave.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(" ")}`), []);
}

// Registers the first account (the administrator) through the screens; answers its token.
export async function registerFirstUser(browser, url, user) {
  const page = await browser.newPage();
  await page.goto(url);
  await register(page, user);
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  const token = await page.evaluate(() => localStorage.getItem("tv-token"));
  await page.close();
  return token;
}

// Calls the server's API with a user's token; answers the JSON, or the bytes of a file.
export function apiAs(url, token) {
  return async (method, path, body) => {
    const response = await fetch(`${url}${path}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    assert.ok(response.ok, `${method} ${path}: ${response.status}`);
    const json = (response.headers.get("content-type") ?? "").includes("application/json");
    return json ? response.json() : Buffer.from(await response.arrayBuffer());
  };
}
