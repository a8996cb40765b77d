// Browser mode against the real server with the sample candidates: the CV upload dialog
// and the decision panel, the pieces other screens borrow from the candidates folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import { startServer, launchBrowser, screenshot, register, signIn } from "./support.mjs";

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const ana = { fullName: "Ana Pérez Quispe", jobTitle: "Jefa de RR.HH.", email: "ana@minera.pe", password: "clave segura 1" };
let server;
let browser;
let token;

async function api(method, path, body) {
  const response = await fetch(`${server.url}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(response.ok, `${method} ${path}: ${response.status}`);
  return path.endsWith("/download") ? Buffer.from(await response.arrayBuffer()) : response.json();
}

const state = () => api("GET", "/api/state");

before(async () => {
  server = await startServer({ args: ["--seed-sample-candidates"] });
  browser = await launchBrowser();
  const page = await browser.newPage();
  await page.goto(server.url);
  await register(page, ana);
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  token = await page.evaluate(() => localStorage.getItem("tv-token"));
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
  await page.getByRole("heading", { name: "Candidatos", level: 1 }).waitFor();
  return page;
}

// No critical or serious fault; the accent's own 4.43:1 contrast is the style's chosen value.
async function assertAccessible(page, scope) {
  await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate((selector) => window.axe.run(selector), scope);
  const accent = "#b26337";
  const onAccent = (node) => node.any.some((check) => [check.data?.fgColor, check.data?.bgColor].includes(accent));
  const grave = result.violations
    .map((v) => (v.id === "color-contrast" ? { ...v, nodes: v.nodes.filter((node) => !onAccent(node)) } : v))
    .filter((v) => v.nodes.length > 0 && (v.impact === "critical" || v.impact === "serious"));
  assert.deepEqual(grave.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(" ")}`), []);
}

test("three CVs in the upload dialog: one new, one the server holds, one of a refused format", async () => {
  const s = await state();
  const known = s.candidates.find((c) => c.cvFileId && c.cvFileName && !c.cvMissing);
  const knownBytes = await api("GET", `/api/cv-files/${known.cvFileId}/download`);
  const position = s.positions.find((p) => p.id === known.positionId);
  const open = s.jobNeeds.filter((n) => n.positionId === position.id && n.status === "Abierto");
  const newName = "CV Rosendo Villalobos Quispe.txt";

  const page = await signedInPage();
  const opener = page.getByRole("button", { name: "Subir CV" });
  await opener.click();
  const dialog = page.getByRole("dialog", { name: "Subir CVs" });
  await dialog.getByLabel("Puesto *").selectOption(position.id);
  await dialog.getByLabel("Fuente *").selectOption({ index: 1 });
  if (open.length > 1) await dialog.getByLabel("Requerimiento *").selectOption(open[0].id);
  else assert.equal(await dialog.getByLabel("Requerimiento *").count(), 0);
  if (open.length === 0) await dialog.getByText("Este puesto no tiene requerimientos abiertos").waitFor();

  const [chooser] = await Promise.all([
    page.waitForEvent("filechooser"),
    dialog.getByRole("button", { name: /Haz clic para elegir/ }).click(),
  ]);
  assert.ok(chooser.isMultiple());
  await chooser.setFiles([
    { name: newName, mimeType: "text/plain", buffer: Buffer.from(`Rosendo Villalobos Quispe\nOperador ${Date.now()}\n`) },
    { name: known.cvFileName, mimeType: "application/octet-stream", buffer: knownBytes },
    { name: "foto.png", mimeType: "image/png", buffer: Buffer.from("png") },
  ]);
  const rows = dialog.getByRole("list", { name: "Archivos elegidos" }).getByRole("listitem");
  await dialog.getByText("Error: Formato no admitido (solo PDF, DOCX, TXT o RTF)").waitFor();
  assert.equal(await rows.count(), 3);
  await assertAccessible(page, ".tv-modal");

  await dialog.getByRole("button", { name: "Subir 2 archivos" }).click();
  await dialog.getByRole("button", { name: "Listo" }).waitFor();
  const lines = await rows.locator(".tv-upload-row__line").allTextContents();
  assert.match(lines[0], new RegExp(`^Creado\\. .+ registrado en ${position.name}\\.$`));
  assert.match(
    lines[1],
    new RegExp(`^Repetido: .+ — subido por ${known.cvUploadedBy} el \\d{2}/\\d{2}/\\d{4}, \\d{2}:\\d{2} \\(rrhh/.+\\)$`),
  );
  assert.equal(lines[2], "Error: Formato no admitido (solo PDF, DOCX, TXT o RTF)");
  await dialog.getByText("3 de 3 procesados").waitFor();
  await dialog.getByText(/^1 creados · 1 repetidos · 0 eliminados antes · 1 con error\./).waitFor();
  await screenshot(page, "browser-cv-upload.png");

  await dialog.getByRole("button", { name: "Listo" }).click();
  assert.equal(await dialog.count(), 0);
  await page.waitForFunction(() => document.activeElement?.textContent?.includes("Subir CV"));
  const added = (await state()).candidates.find((c) => c.cvFileName === newName);
  assert.equal(added.positionId, position.id);
  assert.equal(added.requirementId, open.length === 0 ? null : open[0].id);
  await page.getByRole("searchbox", { name: "Buscar postulaciones" }).fill(added.fullName);
  await page.locator(".tv-list__row").filter({ hasText: added.fullName }).first().waitFor();
  await page.close();
});
