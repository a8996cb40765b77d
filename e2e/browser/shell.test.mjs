// Browser mode against the real server: sign-in screens and the shell.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startServer, launchBrowser, screenshot, register, signIn } from "./support.mjs";

const ana = { fullName: "Ana Pérez Quispe", jobTitle: "Jefa de RR.HH.", email: "ana@minera.pe", password: "clave segura 1" };
let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  // The first account, made once through the screens, is used by every test.
  const page = await browser.newPage();
  await page.goto(server.url);
  await register(page, ana);
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  await page.close();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function signedInPage() {
  const page = await browser.newPage({ viewport: { width: 1366, height: 860 } });
  await page.goto(server.url);
  await signIn(page, ana);
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  return page;
}

test("sign in, stay signed in across a reload, sign out", async () => {
  const page = await browser.newPage({ viewport: { width: 1366, height: 860 } });
  // The page's content-security policy must not stand in the interface's own way.
  const refused = [];
  page.on("console", (message) => {
    if (message.text().includes("Content Security Policy")) refused.push(message.text());
  });
  await page.goto(server.url);
  await page.getByRole("heading", { name: "Ingresar" }).waitFor();
  await screenshot(page, "browser-sign-in.png");

  await signIn(page, ana);
  await page.getByText("Minera Andina S.A.A.").first().waitFor();
  await page.getByText(ana.fullName).first().waitFor();
  await screenshot(page, "browser-shell.png");

  await page.reload();
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();

  const token = await page.evaluate(() => localStorage.getItem("tv-token"));
  await page.getByRole("button", { name: "Cerrar sesión" }).click();
  await page.getByRole("heading", { name: "Ingresar" }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem("tv-token")), null);
  // Signing out ends the session on the server as well.
  let status = 200;
  for (let tries = 0; status === 200 && tries < 50; tries++) {
    const answer = await fetch(`${server.url}/api/auth/me`, { headers: { Authorization: `Bearer ${token}` } });
    status = answer.status;
    if (status === 200) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(status, 401);
  assert.deepEqual(refused, []);
  await page.close();
});

test("wrong password shows the server's own text", async () => {
  const page = await browser.newPage();
  await page.goto(server.url);
  await signIn(page, { email: ana.email, password: "otra clave" });
  await page.getByText("Correo o contraseña incorrectos.").waitFor();
  await page.close();
});

test("a stored token the server rejects ends the session with the notice", async () => {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.evaluate(() => localStorage.setItem("tv-token", "token-que-no-existe"));
  await page.reload();
  await page.getByText("Tu sesión venció. Vuelve a ingresar.").waitFor();
  await page.getByRole("heading", { name: "Ingresar" }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem("tv-token")), null);
  await page.close();
});

test("a snapshot that cannot be loaded shows the error card, and Reintentar recovers", async () => {
  const page = await signedInPage();
  // The server stays up for the page itself; only its snapshot calls are cut off.
  await page.route("**/api/state", (route) => route.abort("connectionrefused"));
  await page.reload();
  await page.getByRole("heading", { name: "No se pudo cargar la información" }).waitFor();
  await page.unroute("**/api/state");
  await page.getByRole("button", { name: "Reintentar" }).click();
  await page.getByText("Minera Andina S.A.A.").first().waitFor();
  await page.close();
});

test("large text grows rem sizes and is remembered", async () => {
  const page = await signedInPage();
  const rootSize = () => page.evaluate(() => getComputedStyle(document.documentElement).fontSize);
  const before = await rootSize();
  await page.getByRole("button", { name: /Texto Grande/ }).click();
  assert.equal(await rootSize(), "18px");
  assert.notEqual(before, "18px");
  await page.reload();
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  assert.equal(await rootSize(), "18px");
  await page.close();
});

test("the Más menu leads to the other sections", async () => {
  const page = await signedInPage();
  const more = page.getByRole("button", { name: "Más" });
  await more.click();
  assert.equal(await more.getAttribute("aria-expanded"), "true");
  for (const name of ["Procesos KPI", "Reportes", "Bitácora", "Configuración", "Cuentas"]) {
    await page.getByRole("button", { name, exact: true }).waitFor();
  }
  await page.getByRole("button", { name: "Bitácora", exact: true }).click();
  await page.getByRole("heading", { name: "Bitácora" }).waitFor();
  // The menu's button now names the section shown.
  assert.equal(await page.getByRole("button", { name: "Bitácora" }).getAttribute("aria-current"), "page");
  await page.close();
});

test("header download saves a file", async () => {
  const page = await signedInPage();
  const saving = page.waitForEvent("download");
  await page.getByRole("button", { name: "Informe Admin" }).click();
  const download = await saving;
  assert.equal(download.suggestedFilename(), "Informe_Ejecutivo.doc");
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "trevanto-download-"));
  try {
    const saved = path.join(folder, download.suggestedFilename());
    await download.saveAs(saved);
    const content = fs.readFileSync(saved, "utf8");
    assert.match(content, /urn:schemas-microsoft-com:office:word/);
    assert.match(content, /<p class="company">Minera Andina S\.A\.A\.<\/p>/);
    assert.match(content, /Informe Ejecutivo de Reclutamiento/);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  await page.close();
});

test("another window's changes show here as they commit, one after another, on the one request it holds", async () => {
  const page = await browser.newPage({ viewport: { width: 1366, height: 860 } });
  // Requests for what changed since a version: the held ones.
  const asked = [];
  page.on("request", (request) => {
    if (request.url().includes("/api/state?since=")) asked.push(new URL(request.url()).search);
  });
  await page.goto(server.url);
  await signIn(page, ana);
  await page.getByText("Minera Andina S.A.A.").first().waitFor();
  // Another recruiter's window, signed in apart.
  const { accessToken } = await fetch(`${server.url}/api/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: ana.email, password: ana.password }),
  }).then((r) => r.json());
  const rename = (companyName) =>
    fetch(`${server.url}/api/settings`, {
      method: "PATCH",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${accessToken}` },
      body: JSON.stringify({ companyName }),
    }).then((r) => assert.equal(r.status, 200));
  try {
    for (let tries = 0; asked.length === 0 && tries < 50; tries++) await page.waitForTimeout(100);
    const before = asked.length;
    for (const name of ["Minera del Sur S.A.", "Minera del Norte S.A."]) {
      await rename(name);
      await page.getByText(name).first().waitFor();
    }
    // Both came on the request held before them: nothing was asked again.
    assert.equal(asked.length, before, `asked again: ${asked.join(" ")}`);
    assert.match(asked.at(-1), /[?&]stream=1(&|$)/);
  } finally {
    await rename("Minera Andina S.A.A.");
  }
  await page.close();
});
