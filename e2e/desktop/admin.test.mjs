// The administrator's screens through the real window and the real server: a report and a
// backup saved through the native save dialog, everything wiped from the keyboard shortcut
// and brought back from the backup picked in the native file chooser, the audit log
// filtered, and the local CV folder chosen in Settings through the native folder chooser.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { answerNativeDialog, makeHome, openWindow, readStore, startServer, useXvfb, waitFor } from "./support.mjs";

useXvfb();

const admin = { fullName: "Ana Pérez Quispe", jobTitle: "Jefa de RR.HH.", email: "ana@minera.pe", password: "clave segura 1" };
let home;
let server;
let token;
let window;
let backup;
const state = () => server.api("GET", "/api/state", token);

before(async () => {
  home = makeHome("admin");
  server = await startServer(home, ["--seed-sample-candidates"]);
  ({ accessToken: token } = await server.api("POST", "/api/auth/register", null, admin));
  fs.mkdirSync(path.join(home, "descargas"));
  window = await openWindow(home, server.url);
  await window.signIn(admin);
});

after(async () => {
  await window?.close();
  await server?.stop();
});

// A download of the Reports screen, saved where the native save dialog is told.
async function saveFrom(button, name) {
  const target = path.join(home, "descargas", name);
  await window.click("button", button);
  await answerNativeDialog("Guardar", target);
  await window.text(`Guardado en ${target}`);
  return fs.readFileSync(target);
}

test("a report and a backup are saved through the native save dialog", async () => {
  await window.openSection("Reportes");
  await window.role("heading", "Centro de Documentos y Telemetría para el Administrador");
  const report = await saveFrom("Descargar KPIs Excel (.csv)", "kpis.csv");
  const response = await fetch(`${server.url}/api/reports/kpis-csv`, { headers: { Authorization: `Bearer ${token}` } });
  assert.ok(report.equals(Buffer.from(await response.arrayBuffer())), "the saved report differs from the server's");

  backup = path.join(home, "descargas", "respaldo.json");
  const bytes = await saveFrom("Descargar respaldo (.json)", path.basename(backup));
  const held = JSON.stringify(JSON.parse(bytes.toString("utf8")));
  const { candidates } = await state();
  assert.ok(candidates.length > 0 && candidates.every((c) => held.includes(c.id)), "the backup holds every application");
  await window.screenshot("desktop-reportes.png");
});

test("the wipe shortcut empties the server, and the backup chosen in the file chooser brings it back", async () => {
  assert.ok(backup, "the backup of the previous test");
  const before = (await state()).candidates.length;
  assert.ok(before > 0);

  await window.chord("Control", "Alt", "b");
  const wipe = await window.role("dialog", "Borrar todos los datos");
  await window.fill(await window.label("Para confirmar, escribe BORRAR", { within: wipe }), "BORRAR");
  await window.click("button", "Borrar todo", { within: wipe });
  await window.text(/^Se borraron \d+ registros y \d+ archivos de CV\.$/);
  assert.equal((await state()).candidates.length, 0);

  await window.openSection("Reportes");
  await window.click("button", "Restaurar respaldo (.json o .zip)");
  await answerNativeDialog("Abrir", backup, "open");
  const dialog = await window.role("dialog", "Restaurar respaldo");
  await window.text(`Archivo: ${path.basename(backup)}`, { within: dialog });
  await window.fill(await window.label("Escribe RESTAURAR para confirmar", { within: dialog }), "RESTAURAR");
  await window.click("button", "Restaurar datos", { within: dialog });
  await window.text("Respaldo restaurado correctamente. Los datos fueron reemplazados por los del archivo.");
  assert.equal((await state()).candidates.length, before);
});

test("the audit log filtered by kind of action", async () => {
  await window.openSection("Bitácora");
  const log = await window.role("region", "Registros");
  await window.selectOption("Acción", { text: "Centro de datos" });
  await window.click("button", "Filtrar");
  await window.text(/^Mostrando 1–\d+ de \d+ registros \(filtrados\)$/, { within: log });
  // Every action the filtered log shows is one of the data centre's.
  const actions = await window.session.execute(
    "return [...arguments[0].querySelectorAll('td')].map((c) => c.textContent.trim()).filter((t) => /^[a-z]+\\.[a-z_.]+$/.test(t))",
    log,
  );
  assert.ok(actions.length > 0 && actions.every((a) => a.startsWith("datacenter.")), actions.join(" "));
  await window.text("datacenter.restore", { within: log });
  await window.screenshot("desktop-bitacora.png");
});

test("the local CV folder is chosen in Settings through the native folder chooser", async () => {
  const folder = path.join(home, "CVs de la empresa");
  fs.mkdirSync(folder);
  await window.openSection("Configuración");
  await window.role("heading", "Configuración", { first: true });
  await window.click("button", /^(Elegir|Cambiar) carpeta…$/);
  await answerNativeDialog("Elige la carpeta local de CVs (rrhh)", folder, "folder");
  await window.text(`Carpeta local guardada: ${folder}`);
  assert.equal(await waitFor("the saved setting", () => readStore(home, "config.json")?.cvFolder), folder);
  await window.screenshot("desktop-configuracion.png");
});
