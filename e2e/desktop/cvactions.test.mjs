// The Candidates screen through the real window and the real server: "Ver CV" hands a
// private copy to the computer's own program, "Descargar CV" writes it where the native save
// dialog says and tells where, and the upload dialog takes a CV from the native file chooser.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  answerNativeDialog,
  installRecorder,
  makeHome,
  openWindow,
  startServer,
  useXvfb,
  waitFor,
} from "./support.mjs";

useXvfb();

const person = { fullName: "Rosa Huamán", jobTitle: "Reclutadora", email: "rosa@minera.pe", password: "clave segura 4" };
let home;
let opened;
let server;
let token;
let window;

before(async () => {
  home = makeHome("cvactions");
  opened = installRecorder(home);
  server = await startServer(home, ["--seed-sample-candidates"]);
  ({ accessToken: token } = await server.api("POST", "/api/auth/register", null, person));
  window = await openWindow(home, server.url);
  await window.signIn(person);
});

after(async () => {
  await window?.close();
  await server?.stop();
});

test("the CV opens with the computer's program and is saved where the save dialog says", async () => {
  // A PDF (the stand-in program's type) of someone whose name picks out one row.
  const { candidates } = await server.api("GET", "/api/state", token);
  const chosen = candidates.find(
    (c) =>
      c.cvFileId && c.cvFileName.endsWith(".pdf") && !c.cvMissing &&
      candidates.filter((o) => JSON.stringify(o).includes(c.fullName)).length === 1,
  );
  assert.ok(chosen, "the sample has a PDF CV with a name of its own");
  const response = await fetch(`${server.url}/api/cv-files/${chosen.cvFileId}/download`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  assert.ok(response.ok);
  const original = Buffer.from(await response.arrayBuffer());
  assert.ok(original.subarray(0, 5).equals(Buffer.from("%PDF-")));

  await window.openSection("Candidatos");
  await window.fill(await window.role("searchbox", "Buscar postulaciones"), chosen.fullName);
  const sheet = await window.role("complementary", `Ficha de ${chosen.fullName}`);
  await window.screenshot("desktop-candidatos.png");

  await window.click("button", "Ver CV", { within: sheet });
  const lines = await waitFor("the stand-in program", () => {
    const text = fs.existsSync(opened) ? fs.readFileSync(opened, "utf8") : "";
    return text && text.split("\n").filter(Boolean);
  }, 30000);
  const copy = path.join(home, "runtime", "trevanto", chosen.cvFileName);
  assert.deepEqual(lines, [copy]);
  assert.ok(fs.readFileSync(copy).equals(original), "the opened copy differs from the server's CV");

  const target = path.join(home, "guardados", "copia del CV.pdf");
  fs.mkdirSync(path.dirname(target));
  await window.click("button", "Descargar CV", { within: sheet });
  await answerNativeDialog("Guardar", target);
  const saved = await waitFor("the saved file", () =>
    fs.existsSync(target) && fs.statSync(target).size === original.length && fs.readFileSync(target), 30000);
  assert.ok(saved.equals(original), "the saved file differs from the server's CV");
  await window.text(`Guardado en ${target}`);
});

test("a CV chosen in the native file chooser is uploaded from the upload dialog", async () => {
  const state = await server.api("GET", "/api/state", token);
  const position = state.positions.find((p) => state.jobNeeds.filter((n) => n.positionId === p.id && n.status === "Abierto").length <= 1);
  const cv = path.join(home, "para subir", "CV Rosendo Villalobos Quispe.txt");
  fs.mkdirSync(path.dirname(cv));
  fs.writeFileSync(cv, "Rosendo Villalobos Quispe\nOperador de scoop, 6 años.\n");

  await window.openSection("Candidatos");
  await window.click("button", "Subir CV");
  const dialog = await window.role("dialog", "Subir CVs");
  await window.selectOption(await window.label("Puesto *", { within: dialog }), { value: position.id });
  await window.selectOption(await window.label("Fuente *", { within: dialog }), { index: 1 });
  await window.click("button", /Haz clic para elegir/, { within: dialog });
  await answerNativeDialog("Abrir", cv, "open");
  await window.text("CV Rosendo Villalobos Quispe.txt", { within: dialog });
  await window.click("button", "Subir 1 archivo", { within: dialog });
  await window.text(new RegExp(`^Creado\\. .+ registrado en ${position.name}\\.$`), { within: dialog });
  await window.click("button", "Listo", { within: dialog });
  await window.gone("role", "dialog", "Subir CVs");

  const added = (await server.api("GET", "/api/state", token)).candidates.find((c) => c.cvFileName === path.basename(cv));
  assert.equal(added?.positionId, position.id);
  assert.equal(added?.cvOrigin, "app");
});
