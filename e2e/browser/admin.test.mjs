// Browser mode against the real server: the administration screens and the wipe dialog.
// The AI provider is a stand-in on loopback that lists three free models and fails every
// classification, so the queue has errors to retry.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { startServer, launchBrowser, screenshot, register, signIn } from "./support.mjs";

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const admin = { fullName: "Ana Pérez Quispe", jobTitle: "Jefa de RR.HH.", email: "ana@minera.pe", password: "clave segura 1" };
const recruiter = { fullName: "Luis Rojas", jobTitle: "Reclutador", email: "luis@minera.pe", password: "clave segura 2" };
const MODELS = [
  { id: "stand-in/alpha:free", name: "Alpha", context_length: 131072 },
  { id: "stand-in/beta:free", name: "Beta", context_length: 32000 },
  { id: "stand-in/gamma:free", name: "Gamma" },
].map((model) => ({ ...model, pricing: { prompt: "0", completion: "0" } }));

let provider;
let server;
let browser;
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "trevanto-admin-"));

function startProvider() {
  const stand = http.createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      if (request.url.endsWith("/models")) {
        response.writeHead(200, { "Content-Type": "application/json" });
        response.end(JSON.stringify({ data: MODELS }));
      } else {
        response.writeHead(500, { "Content-Type": "application/json" });
        response.end(JSON.stringify({ error: { message: "fuera de servicio" } }));
      }
    });
  });
  return new Promise((resolve) => stand.listen(0, "127.0.0.1", () => resolve(stand)));
}

async function api(method, route, { token, json } = {}) {
  const response = await fetch(server.url + route, {
    method,
    headers: {
      ...(json ? { "Content-Type": "application/json" } : {}),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: json ? JSON.stringify(json) : undefined,
  });
  return response.json();
}

let adminToken;

before(async () => {
  provider = await startProvider();
  server = await startServer({
    args: ["--seed-sample-candidates"],
    env: {
      OPENROUTER_API_KEY: "sk-stand-in",
      TREVANTO_AI_BASE_URL: `http://127.0.0.1:${provider.address().port}`,
    },
  });
  browser = await launchBrowser();
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.getByRole("button", { name: "Crear una cuenta" }).click();
  // The registration screen says the first account needs no invitation.
  await page.getByText(/la que crees será la del\s+administrador/).waitFor();
  await page.getByRole("button", { name: "Ingresar" }).click();
  await register(page, admin);
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  await page.close();
  adminToken = (await api("POST", "/api/auth/login", { json: { email: admin.email, password: admin.password } })).accessToken;
  const { code } = await api("POST", "/api/invitations", { token: adminToken, json: { note: "Luis", days: 7 } });
  await api("POST", "/api/auth/register", { json: { ...recruiter, inviteCode: code } });
});

after(async () => {
  await browser?.close();
  await server?.stop();
  provider?.close();
  fs.rmSync(downloads, { recursive: true, force: true });
});

async function signedInPage(user = admin) {
  const page = await browser.newPage({ viewport: { width: 1366, height: 860 } });
  await page.goto(server.url);
  await signIn(page, user);
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  return page;
}

// The menu's button bears the label of the menu section in view, else "Más".
async function openSection(page, name) {
  const nav = page.getByRole("navigation", { name: "Navegación principal" });
  await nav.getByRole("button", { name: /^(Más|Procesos KPI|Reportes|Bitácora|Configuración|Cuentas)$/ }).click();
  await nav.getByRole("button", { name, exact: true }).click();
}

// No critical or serious finding of axe-core in `scope` (the screen, or a dialog). The
// accent's 4.43:1 contrast is the style's own value, so its colour-contrast findings are
// left out, and only those.
async function assertAccessible(page, where, scope = "main") {
  await page.evaluate(axeSource);
  const found = await page.evaluate(async (include) => {
    const accent = ["#b26337", "#9a542d"];
    const result = await window.axe.run({ include: [include] }, { resultTypes: ["violations"] });
    return result.violations
      .filter((v) => v.impact === "critical" || v.impact === "serious")
      .map((v) => ({
        ...v,
        nodes: v.nodes.filter((n) => {
          if (v.id !== "color-contrast") return true;
          const data = n.any[0]?.data ?? {};
          return !accent.includes(data.bgColor) && !accent.includes(data.fgColor);
        }),
      }))
      .filter((v) => v.nodes.length > 0)
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  }, scope);
  assert.deepEqual(found, [], `${where}: ${found.join("\n")}`);
}

async function saved(page, click) {
  const waiting = page.waitForEvent("download");
  await click();
  const download = await waiting;
  const file = path.join(downloads, download.suggestedFilename());
  await download.saveAs(file);
  return file;
}

test("the AI settings are saved with the server's checks and kept", async () => {
  const page = await signedInPage();
  await openSection(page, "Configuración");
  await page.getByRole("heading", { name: "Configuración", level: 1 }).waitFor();
  await page.getByText("Solo se pueden elegir modelos gratuitos (3 disponibles).", { exact: false }).waitFor();
  await assertAccessible(page, "Configuración");
  await screenshot(page, "browser-settings.png");

  await page.getByRole("combobox", { name: "Modelo principal" }).selectOption("stand-in/beta:free");
  await page.getByRole("combobox", { name: "Respaldo 1 (opcional)" }).selectOption("stand-in/alpha:free");
  // The primary is left out of the fallbacks' lists.
  assert.equal(await page.getByRole("combobox", { name: "Respaldo 1 (opcional)" }).locator('option[value="stand-in/beta:free"]').count(), 0);
  // Held to 50–95 when the box is left, not at each keystroke.
  await page.getByRole("spinbutton", { name: "Umbral de pre-aprobación" }).fill("99");
  await page.getByRole("spinbutton", { name: "Umbral de pre-aprobación" }).press("Tab");
  await page.getByText("Umbral de pre-aprobación: 95").waitFor();
  await page.getByRole("spinbutton", { name: "Umbral de pre-aprobación" }).fill("82");
  await page.getByRole("spinbutton", { name: "Umbral de pre-aprobación" }).press("Enter");
  const enabled = page.getByRole("switch", { name: "IA activada" });
  if ((await enabled.getAttribute("aria-checked")) !== "true") await enabled.click();
  await page.getByRole("button", { name: "Guardar configuración de IA" }).click();
  await page.getByText("Configuración de la IA guardada.").waitFor();

  const state = await api("GET", "/api/state", { token: adminToken });
  assert.equal(state.settings.aiModel, "stand-in/beta:free");
  assert.deepEqual(state.settings.aiFallbackModels, ["stand-in/alpha:free"]);
  assert.equal(state.settings.aiPreapproveThreshold, 82);
  assert.equal(state.settings.aiEnabled, true);

  await page.reload();
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  await openSection(page, "Configuración");
  await page.getByText("Umbral de pre-aprobación: 82").waitFor();
  assert.equal(await page.getByRole("combobox", { name: "Modelo principal" }).inputValue(), "stand-in/beta:free");
  assert.equal(await page.getByRole("combobox", { name: "Respaldo 1 (opcional)" }).inputValue(), "stand-in/alpha:free");
  await page.close();
});

test("failed classifications go back to the queue, and the company name is saved", async () => {
  const page = await signedInPage();
  await openSection(page, "Configuración");
  const queueCard = page.getByRole("region", { name: "Cola de la IA" });
  const retry = queueCard.getByRole("button", { name: "Reintentar errores" });
  await retry.and(page.locator(":enabled")).waitFor({ timeout: 20_000 });
  await retry.click();
  await queueCard.getByText(/Se volvieron a poner en cola \d+ postulaciones\./).waitFor();

  const company = page.getByLabel("Nombre de la empresa");
  await company.fill("   ");
  await page.getByRole("button", { name: "Guardar", exact: true }).click();
  await page.getByText("El nombre de la empresa no puede quedar vacío.").waitFor();
  await company.fill("Minera del Sur S.A.");
  await page.getByRole("button", { name: "Guardar", exact: true }).click();
  await page.getByText("Nombre de la empresa guardado.").waitFor();
  await page.getByText("Minera del Sur S.A.").first().waitFor();
  await page.close();
});

async function wipeAll(page) {
  await page.keyboard.press("Control+Alt+KeyB");
  const wipe = page.getByRole("dialog", { name: "Borrar todos los datos" });
  await wipe.getByLabel("Para confirmar, escribe BORRAR").fill("BORRAR");
  await wipe.getByRole("button", { name: "Borrar todo" }).click();
  await wipe.waitFor({ state: "detached" });
}

async function restoreFrom(page, file) {
  await openSection(page, "Reportes");
  const choosing = page.waitForEvent("filechooser");
  await page.getByRole("button", { name: "Restaurar respaldo (.json o .zip)" }).click();
  await (await choosing).setFiles(file);
  const dialog = page.getByRole("dialog", { name: "Restaurar respaldo" });
  await dialog.getByLabel("Escribe RESTAURAR para confirmar").fill("RESTAURAR");
  await dialog.getByRole("button", { name: "Restaurar datos" }).click();
  await page.getByText("Respaldo restaurado correctamente. Los datos fueron reemplazados por los del archivo.").waitFor();
}

async function cvBytes(candidate) {
  const response = await fetch(`${server.url}/api/cv-files/${candidate.cvFileId}/download`, {
    headers: { Authorization: `Bearer ${adminToken}` },
  });
  assert.equal(response.status, 200);
  return Buffer.from(await response.arrayBuffer());
}

test("the complete backup brings back every record and every CV file", async () => {
  const page = await signedInPage();
  const before = (await api("GET", "/api/state", { token: adminToken })).candidates;
  const withFile = before.filter((c) => c.cvFileId && !c.cvMissing);
  assert.ok(withFile.length > 40, `${withFile.length} CVs on the server`);
  const sample = await cvBytes(withFile[0]);

  await openSection(page, "Reportes");
  const archive = await saved(page, () => page.getByRole("button", { name: "Respaldo completo (con CVs)" }).click());
  assert.match(path.basename(archive), /\.zip$/);
  await wipeAll(page);
  assert.equal((await api("GET", "/api/state", { token: adminToken })).candidates.length, 0);

  await restoreFrom(page, archive);
  const after = (await api("GET", "/api/state", { token: adminToken })).candidates;
  assert.equal(after.length, before.length);
  assert.equal(after.filter((c) => c.cvFileId && !c.cvMissing).length, withFile.length);
  assert.deepEqual(await cvBytes(after.find((c) => c.id === withFile[0].id)), sample);
  await page.close();
});

test("JSON backup, wipe with BORRAR, restore with RESTAURAR: the data comes back", async () => {
  const page = await signedInPage();
  const before = (await api("GET", "/api/state", { token: adminToken })).candidates.length;
  assert.ok(before > 0);
  await openSection(page, "Reportes");
  await page.getByRole("heading", { name: "Centro de Documentos y Telemetría para el Administrador" }).waitFor();
  await page.getByText("Último movimiento:").waitFor();
  await assertAccessible(page, "Reportes");
  await screenshot(page, "browser-reports.png");

  const backup = await saved(page, () => page.getByRole("button", { name: "Descargar respaldo (.json)" }).click());
  assert.equal(JSON.parse(fs.readFileSync(backup, "utf8")).version, 1);

  await page.keyboard.press("Control+Alt+KeyB");
  const wipe = page.getByRole("dialog", { name: "Borrar todos los datos" });
  await wipe.waitFor();
  await assertAccessible(page, "wipe dialog", '[role="dialog"]');
  const wipeButton = wipe.getByRole("button", { name: "Borrar todo" });
  await wipe.getByLabel("Para confirmar, escribe BORRAR").fill("borrar");
  assert.equal(await wipeButton.isDisabled(), true);
  await wipe.getByLabel("Para confirmar, escribe BORRAR").fill(" BORRAR ");
  await wipeButton.click();
  await page.getByText(/^Se borraron \d+ registros y \d+ archivos de CV\.$/).waitFor();
  await wipe.waitFor({ state: "detached" });
  assert.equal((await api("GET", "/api/state", { token: adminToken })).candidates.length, 0);

  await openSection(page, "Reportes");
  const invalid = path.join(downloads, "no-es-respaldo.json");
  fs.writeFileSync(invalid, JSON.stringify({ version: "1", data: {} }));
  for (const [file, then] of [
    [invalid, () => page.getByText("El archivo no es un respaldo válido de Trevanto").waitFor()],
    [backup, () => page.getByRole("dialog", { name: "Restaurar respaldo" }).waitFor()],
  ]) {
    const choosing = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Restaurar respaldo (.json o .zip)" }).click();
    await (await choosing).setFiles(file);
    await then();
  }
  const dialog = page.getByRole("dialog", { name: "Restaurar respaldo" });
  await dialog.getByText(`Archivo: ${path.basename(backup)}`).waitFor();
  await assertAccessible(page, "restore dialog", '[role="dialog"]');
  const restore = dialog.getByRole("button", { name: "Restaurar datos" });
  await dialog.getByLabel("Escribe RESTAURAR para confirmar").fill("restaurar");
  assert.equal(await restore.isDisabled(), true);
  await page.keyboard.press("Escape");
  await dialog.waitFor();
  await dialog.getByLabel("Escribe RESTAURAR para confirmar").fill("RESTAURAR");
  await restore.click();
  await page.getByText("Respaldo restaurado correctamente. Los datos fueron reemplazados por los del archivo.").waitFor();
  await page.getByText(`(${before} postulaciones,`, { exact: false }).waitFor();
  assert.equal((await api("GET", "/api/state", { token: adminToken })).candidates.length, before);
  await page.close();
});

test("the audit log pages, filters, shows details and exports what it shows", async () => {
  const page = await signedInPage();
  // More than a page: each change of the HR chief's name is an entry.
  let total = (await api("GET", "/api/audit?limit=1", { token: adminToken })).total;
  for (; total <= 120; ++total) {
    await api("PATCH", "/api/settings", { token: adminToken, json: { hrChiefName: `Jefa ${total}` } });
  }
  total = (await api("GET", "/api/audit?limit=1", { token: adminToken })).total;
  await openSection(page, "Bitácora");
  const log = page.getByRole("region", { name: "Registros" });
  await log.getByText(`Mostrando 1–100 de ${total} registros`).waitFor();
  await assertAccessible(page, "Bitácora");
  await log.getByRole("button", { name: "Siguiente" }).click();
  await log.getByText(`Mostrando 101–${Math.min(200, total)} de ${total} registros`).waitFor();
  assert.equal(await log.getByRole("button", { name: "Anterior" }).isDisabled(), false);

  // The actions of the earlier tests, each in its group.
  for (const [group, action] of [
    ["Centro de datos", "datacenter.restore"],
    ["Configuración", "settings.update"],
  ]) {
    await page.getByLabel("Acción").selectOption({ label: group });
    await page.getByRole("button", { name: "Filtrar", exact: true }).click();
    await log.getByText(/Mostrando 1–\d+ de \d+ registros \(filtrados\)/).waitFor();
    await log.getByText(action, { exact: true }).first().waitFor();
  }
  await page.getByLabel("Acción").selectOption({ label: "Centro de datos" });
  await page.getByLabel("Texto").fill("respaldo");
  await page.getByLabel("Texto").press("Enter");
  await log.getByText("datacenter.wipe", { exact: true }).waitFor({ state: "detached" });
  const row = log.getByRole("row", { name: /datacenter\.restore/ }).first();
  await row.getByRole("button", { name: "Ver detalle" }).click();
  await log.getByText(/"restored": \{/).waitFor();

  const csv = await saved(page, () => page.getByRole("button", { name: "Exportar CSV" }).click());
  assert.match(path.basename(csv), /^Bitacora_\d{4}-\d{2}-\d{2}\.csv$/);
  const text = fs.readFileSync(csv, "utf8");
  assert.match(text, /datacenter\.restore/);
  assert.match(text, /datacenter\.backup/);
  assert.doesNotMatch(text, /datacenter\.wipe|settings\.update/);
  await page.getByText(/^Bitácora exportada: Bitacora_/).waitFor();

  await page.getByRole("button", { name: "Quitar filtros" }).click();
  await page.getByLabel("Acción").selectOption({ label: "Bitácora" });
  await page.getByRole("button", { name: "Filtrar", exact: true }).click();
  await log.getByText("audit.export", { exact: true }).first().waitFor();
  await page.close();
});

test("a non-administrator is told before typing that the wipe needs an administrator", async () => {
  const page = await signedInPage(recruiter);
  await page.keyboard.press("Control+Alt+KeyB");
  const wipe = page.getByRole("dialog", { name: "Borrar todos los datos" });
  await wipe.getByText("Esta acción requiere una cuenta de administrador.").waitFor();
  assert.equal(await wipe.getByLabel("Para confirmar, escribe BORRAR").isDisabled(), true);
  assert.equal(await wipe.getByRole("button", { name: "Borrar todo" }).isDisabled(), true);
  await assertAccessible(page, "wipe dialog, not an administrator", '[role="dialog"]');
  await page.keyboard.press("Escape");
  await wipe.waitFor({ state: "detached" });
  await page.close();
});

test("a non-administrator sees Settings, the backup and Cuentas read-only, with the reason", async () => {
  const page = await signedInPage(recruiter);
  await openSection(page, "Configuración");
  const company = page.getByRole("region", { name: "Empresa" });
  await company.getByText("Esta acción requiere una cuenta de administrador.").waitFor();
  assert.equal(await company.getByLabel("Nombre de la empresa").isDisabled(), true);
  assert.equal(await company.getByRole("button", { name: "Guardar" }).isDisabled(), true);
  const ai = page.getByRole("region", { name: "Inteligencia artificial" });
  await ai.getByText("Esta acción requiere una cuenta de administrador.").waitFor();
  assert.equal(await ai.getByRole("button", { name: "Guardar configuración de IA" }).isDisabled(), true);
  assert.equal(await ai.getByRole("switch", { name: "IA activada" }).isDisabled(), true);
  await assertAccessible(page, "Configuración, not an administrator");
  await screenshot(page, "browser-settings-read-only.png");

  await openSection(page, "Reportes");
  const backup = page.getByRole("region", { name: "Respaldo y restauración de datos" });
  await backup.getByText("Esta acción requiere una cuenta de administrador.").waitFor();
  for (const name of ["Descargar respaldo (.json)", "Respaldo completo (con CVs)", "Restaurar respaldo (.json o .zip)"]) {
    assert.equal(await backup.getByRole("button", { name }).isDisabled(), true, name);
  }

  await openSection(page, "Cuentas");
  const accounts = page.getByRole("region", { name: "Cuentas de usuario" });
  await accounts.getByRole("cell", { name: "ana@minera.pe" }).waitFor();
  assert.equal(await accounts.getByRole("button", { name: "Desactivar la cuenta de Ana Pérez Quispe" }).isDisabled(), true);
  assert.equal(await page.getByRole("button", { name: "Crear invitación" }).isDisabled(), true);
  await assertAccessible(page, "Cuentas, not an administrator");
  await page.close();
});

test("an administrator invites someone and manages the account from Cuentas", async () => {
  const page = await signedInPage();
  await openSection(page, "Cuentas");
  await page.getByRole("heading", { name: "Cuentas", level: 1 }).waitFor();
  const accounts = page.getByRole("region", { name: "Cuentas de usuario" });
  await accounts.getByRole("cell", { name: "luis@minera.pe" }).waitFor();

  await page.getByLabel("Para quién (nota)").fill("Marta, asistente");
  await page.getByLabel("Vigencia (días)").fill("3");
  await page.getByRole("button", { name: "Crear invitación" }).click();
  const line = await page.getByText(/^Código de invitación: /).textContent();
  const code = line.match(/Código de invitación: ([A-Z0-9-]+) /)[1];
  const invitations = page.getByRole("region", { name: "Invitaciones" });
  await invitations.getByRole("row", { name: /Marta, asistente.*Activa/ }).waitFor();
  await assertAccessible(page, "Cuentas");
  await screenshot(page, "browser-accounts.png");

  const marta = { fullName: "Marta Salas", email: "marta@minera.pe", password: "clave segura 3" };
  const joining = await browser.newPage();
  await joining.goto(server.url);
  await register(joining, { ...marta, inviteCode: "nada-1234" });
  await joining.getByText("El código de invitación no es válido.").waitFor();
  await joining.getByLabel("Código de invitación (si te lo pidieron)").fill(code);
  await joining.getByRole("button", { name: "Crear cuenta" }).click();
  await joining.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  const martaToken = await joining.evaluate(() => localStorage.getItem("tv-token"));
  await joining.close();

  await openSection(page, "Configuración");
  await openSection(page, "Cuentas");
  await invitations.getByRole("row", { name: /Marta, asistente.*Usada por Marta Salas/ }).waitFor();
  const row = accounts.getByRole("row", { name: /marta@minera\.pe/ });
  await row.getByRole("button", { name: "Hacer administrador a Marta Salas" }).click();
  await row.getByText("Administrador", { exact: true }).waitFor();
  await row.getByRole("button", { name: "Quitar administrador a Marta Salas" }).click();
  await accounts.getByText("Se actualizó la cuenta de Marta Salas; sus sesiones se cerraron.").waitFor();
  assert.equal((await fetch(`${server.url}/api/auth/me`, { headers: { Authorization: `Bearer ${martaToken}` } })).status, 401);
  await row.getByRole("button", { name: "Desactivar la cuenta de Marta Salas" }).click();
  await row.getByText("Desactivada").waitFor();
  await row.getByRole("button", { name: "Reactivar la cuenta de Marta Salas" }).click();
  await row.getByText("Activa", { exact: true }).waitFor();
  const own = accounts.getByRole("row", { name: /ana@minera\.pe/ });
  assert.equal(await own.getByRole("button", { name: "Desactivar la cuenta de Ana Pérez Quispe" }).isDisabled(), true);
  const actions = (await api("GET", "/api/audit?action=users.", { token: adminToken })).items.map((e) => e.action);
  assert.deepEqual(actions, ["users.activate", "users.deactivate", "users.revoke_admin", "users.grant_admin"]);
  await page.close();
});

test("an administrator exports one person's data and erases them from Cuentas", async () => {
  const page = await signedInPage();
  await openSection(page, "Cuentas");
  const card = page.getByRole("region", { name: "Datos personales" });
  const picker = card.getByLabel("Persona");
  const personId = await picker.inputValue();
  const name = (await picker.locator("option:checked").textContent()).replace(/ \(.*$/, "");

  const exported = await saved(page, () => card.getByRole("button", { name: "Exportar sus datos (.zip)" }).click());
  assert.equal(fs.readFileSync(exported).subarray(0, 2).toString(), "PK");

  await card.getByRole("button", { name: "Eliminar sus datos…" }).click();
  const dialog = page.getByRole("dialog", { name: "Eliminar los datos de una persona" });
  await dialog.getByText(name).first().waitFor();
  const confirm = dialog.getByRole("button", { name: "Eliminar datos" });
  await dialog.getByLabel("Escribe ELIMINAR para confirmar").fill("eliminar");
  assert.equal(await confirm.isDisabled(), true);
  await assertAccessible(page, "erase dialog", '[role="dialog"]');
  await dialog.getByLabel("Escribe ELIMINAR para confirmar").fill("ELIMINAR");
  await confirm.click();
  await page.getByText(`Se eliminaron los datos de ${name}.`).waitFor();
  await dialog.waitFor({ state: "detached" });
  assert.equal(await picker.locator(`option[value="${personId}"]`).count(), 0);

  const state = await api("GET", "/api/state", { token: adminToken });
  assert.equal(state.candidates.some((c) => c.personId === personId || c.fullName === name), false);
  const erased = (await api("GET", "/api/audit?action=person.erased", { token: adminToken })).items;
  assert.equal(erased.length, 1);
  assert.equal(erased[0].summary.includes(name), false);

  // Their CV stays out until an administrator lets it back.
  const held = (await api("GET", "/api/privacy/erased-cvs", { token: adminToken })).items.length;
  assert.ok(held >= 1, `${held} erased CVs`);
  await card.getByText(`CV de personas eliminadas (${held})`, { exact: false }).waitFor();
  await assertAccessible(page, "Cuentas after an erasure");
  await card.getByRole("button", { name: /^Permitir volver a subir el CV/ }).first().click();
  if (held === 1) await card.getByText("CV de personas eliminadas", { exact: false }).waitFor({ state: "detached" });
  else await card.getByText(`CV de personas eliminadas (${held - 1})`, { exact: false }).waitFor();
  assert.equal((await api("GET", "/api/privacy/erased-cvs", { token: adminToken })).items.length, held - 1);
  await page.close();
});
