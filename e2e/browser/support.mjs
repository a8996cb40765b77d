// Shared by the browser suites: the real recruitment server on a random loopback port
// with a fresh data folder, serving the built interface, and Debian's Chromium.
import { spawn } from "node:child_process";
import fs from "node:fs";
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
