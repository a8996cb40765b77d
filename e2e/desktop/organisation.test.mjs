// The organisation chart and the Requirements screen through the real window and the real
// server: a position added under another, and a decision taken from the selection tray.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { makeHome, openWindow, startServer, useXvfb } from "./support.mjs";

useXvfb();

const person = { fullName: "Lucía Quispe Mamani", jobTitle: "Jefa de RR.HH.", email: "lucia@minera.pe", password: "clave segura 1" };
let server;
let token;
let window;

before(async () => {
  const home = makeHome("organisation");
  server = await startServer(home, ["--seed-sample-candidates"]);
  ({ accessToken: token } = await server.api("POST", "/api/auth/register", null, person));
  window = await openWindow(home, server.url);
  await window.signIn(person);
});

after(async () => {
  await window?.close();
  await server?.stop();
});

test("a position is added under another on the organisation chart", async () => {
  await window.openSection("Organigrama");
  await window.role("heading", "Organigrama");
  await window.click("button", /^Jefe de Guardia — Mina/, { first: true });
  const detail = await window.role("complementary", "Detalle del puesto");
  await window.role("heading", "Jefe de Guardia — Mina", { within: detail });
  await window.click("button", "Subordinado", { within: detail });
  const dialog = await window.role("dialog");
  await window.text("Dependerá de Jefe de Guardia — Mina", { within: dialog });
  await window.fill(await window.label("Nombre del puesto *", { within: dialog }), "Ayudante de Scoop Ñ");
  await window.click("button", "Crear puesto", { within: dialog });
  await window.text("Puesto creado.");
  await window.screenshot("desktop-organigrama.png");

  const { positions } = await server.api("GET", "/api/state", token);
  const added = positions.find((p) => p.name === "Ayudante de Scoop Ñ");
  const chief = positions.find((p) => p.name === "Jefe de Guardia — Mina");
  assert.equal(added?.parentId, chief.id);
  assert.equal(added?.folderName, "ayudante-de-scoop-n");
});

test("a decision taken on the first application of the selection tray", async () => {
  await window.openSection("Requerimientos");
  await window.role("heading", "Requerimientos y Selección");
  const heading = await window.role("heading", /^Bandeja de selección \(\d+\)$/);
  const count = Number((await window.textOf(heading)).match(/\((\d+)\)/)[1]);
  assert.ok(count > 0, "the tray holds applications");
  const tray = await window.role("list", "Bandeja de selección");
  const [first] = await window.session.all("role", "button", null, tray);
  // The panel follows the tray's first row: the person it names is the one decided on.
  const panel = await window.role("region", "Panel de decisión");
  const article = await window.role("article", /^Decisión sobre /, { within: panel });
  const name = (await window.attribute(article, "aria-label")).replace(/^Decisión sobre /, "");
  // Read as assistive technology reads it: WebDriver's element text leaves out whatever clips
  // its own overflow (the name and the role, cut short with an ellipsis when narrow).
  const firstRow = await window.session.execute("return arguments[0].textContent", first);
  assert.ok(firstRow.includes(name), `${name} heads the tray: ${firstRow}`);
  await window.click("button", "Aprobar", { within: panel });
  await window.text("Decisión registrada: Aprobado.");
  await window.role("heading", `Bandeja de selección (${count - 1})`);
  await window.screenshot("desktop-requerimientos.png");

  const { candidates } = await server.api("GET", "/api/state", token);
  assert.ok(candidates.some((c) => c.fullName === name && c.decision === "Aprobado"), name);
});
