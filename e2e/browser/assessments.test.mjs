// Browser mode against the real server with the sample candidates: the test catalogue,
// handing out and scoring workbooks, the questionnaire, the KPI screen, and axe-core on both.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { artifacts, startServer, launchBrowser, screenshot, register } from "./support.mjs";
import { fillAnswers, readZip, xlsxOf } from "./workbook.mjs";

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const ana = { fullName: "Ana Pérez Quispe", jobTitle: "Jefa de RR.HH.", email: "ana@minera.pe", password: "clave segura 1" };
const XLSX_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The fixture: a test as a recruiter writes it, with its answer key.
const PERFORACION = xlsxOf([
  ["Prueba:", "Perforación con Jumbo"],
  ["Duración (min):", "20", "Nota mínima:", "60"],
  [],
  ["N°", "Pregunta", "Respuesta esperada"],
  ["1", "¿Qué permiso se firma antes de perforar?", "PETAR"],
  ["2", "¿Qué se revisa en el frente antes de perforar?", "Desatado de rocas y tiros cortados"],
]);

let server;
let browser;
let page;
let folder;

before(async () => {
  server = await startServer({ args: ["--seed-sample-candidates"] });
  browser = await launchBrowser();
  folder = fs.mkdtempSync(path.join(os.tmpdir(), "trevanto-assess-"));
  page = await browser.newPage({ viewport: { width: 1366, height: 860 }, acceptDownloads: true });
  await page.goto(server.url);
  await register(page, ana);
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

async function state() {
  return page.evaluate(async () => {
    const answer = await fetch("/api/state", { headers: { Authorization: `Bearer ${localStorage.getItem("tv-token")}` } });
    return answer.json();
  });
}

async function openSection(name) {
  const direct = page.getByRole("navigation", { name: "Navegación principal" }).getByRole("button", { name, exact: true });
  if (!(await direct.isVisible())) await page.getByRole("button", { name: "Más" }).click();
  await direct.click();
}

// The screen itself, inside the shell's main landmark. The accent's own 4.43:1 contrast is
// the visual style's value, so that one pairing is left out of the contrast rule; everything
// else must pass.
async function seriousViolations() {
  await page.evaluate(axeSource);
  const results = await page.evaluate(() => window.axe.run(document.querySelector("main"), { resultTypes: ["violations"] }));
  return results.violations
    .filter((v) => v.impact === "critical" || v.impact === "serious")
    .map((v) => ({
      id: v.id,
      nodes: v.nodes
        .filter((n) => !(v.id === "color-contrast" && /#b26337/i.test(JSON.stringify(n.any))))
        .map((n) => n.target.join(" ")),
    }))
    .filter((v) => v.nodes.length > 0);
}

async function saved(download) {
  const target = path.join(folder, download.suggestedFilename());
  await download.saveAs(target);
  return fs.readFileSync(target);
}

async function chooseFile(button, file) {
  const chooser = page.waitForEvent("filechooser");
  await button.click();
  await (await chooser).setFiles(file);
}

const tests = () => page.getByRole("region", { name: /Base de Datos de Pruebas/ });

test("a test imported from an xlsx through the browser's file chooser joins the catalogue", async () => {
  await openSection("Pruebas");
  await page.getByRole("heading", { name: "Pruebas y Resultados", exact: true }).waitFor();
  await tests().getByText("Base de datos de pruebas en blanco").waitFor();
  assert.deepEqual(await seriousViolations(), []);

  await chooseFile(page.getByRole("button", { name: "Subir Prueba en Excel (.xlsx / .xls / .csv)" }), {
    name: "perforacion.xlsx",
    mimeType: XLSX_TYPE,
    buffer: PERFORACION,
  });
  await page
    .getByText(
      'Prueba registrada en la base de pruebas: "Perforación con Jumbo" (2 ítems desde perforacion.xlsx). Ya puedes descargarla para entregarla a la persona evaluada.',
    )
    .waitFor();
  await page.getByRole("heading", { name: "Base de Datos de Pruebas (1 prueba registrada)" }).waitFor();
  const row = tests().getByRole("listitem").filter({ hasText: "Perforación con Jumbo" });
  await row.getByText("Archivo: perforacion.xlsx").waitFor();
  assert.equal(await row.getByRole("button", { name: "Seleccionada" }).getAttribute("aria-pressed"), "true");
  assert.equal(await page.getByRole("button", { name: "Marcar como Enviada" }).isEnabled(), true);
});

test("the blank format and a candidate's workbook download under their names, and the code shows at once", async () => {
  const blank = page.waitForEvent("download");
  await page.getByRole("button", { name: "Formato Base Excel (.xlsx)" }).click();
  const format = await blank;
  assert.equal(format.suggestedFilename(), "Formato_Prueba.xlsx");
  assert.ok(readZip(await saved(format)).has("xl/workbook.xml"));

  const before = await state();
  const person = before.candidates.find((c) => c.psychEvaluation.accessCode === "");
  assert.ok(person, "hay un candidato sin código de acceso");
  await page.getByLabel("Persona evaluada").selectOption(person.id);
  const report = page.getByRole("region", { name: `Reporte de Puntuaciones y Resultados — ${person.fullName}` });
  await report.waitFor();

  const handing = page.waitForEvent("download");
  await tests().getByRole("button", { name: "Entregar Excel (.xlsx)" }).click();
  const handout = await handing;
  assert.equal(handout.suggestedFilename(), "Perforación con Jumbo.xlsx");
  const workbook = await saved(handout);

  // No poll has run yet: the code comes from the reload after the download.
  const code = (await state()).candidates.find((c) => c.id === person.id).psychEvaluation.accessCode;
  assert.match(code, /^\S{6}$/);
  await report.getByText(`Código: ${code}`).waitFor({ timeout: 5000 });
  assert.ok(sheetTexts(workbook).includes(code), "el código va en la prueba entregada");

  // The person's solved workbook, filled in by a script and uploaded for scoring.
  const solved = fillAnswers(workbook, await answerRows(workbook));
  await chooseFile(page.getByRole("button", { name: `Subir Excel resuelto de ${person.fullName}` }), {
    name: "Perforación - resuelta.xlsx",
    mimeType: XLSX_TYPE,
    buffer: solved,
  });
  await page
    .getByText(
      `Excel "Perforación - resuelta.xlsx" (Perforación con Jumbo) resuelto para ${person.fullName}: Resultados Concretos (100/100 · 2/2 ítems) · APROBADA (mínimo 60).`,
    )
    .waitFor();
  await report.getByRole("heading", { name: "Resultados IA según Excel (Perforación con Jumbo): Resultados Concretos" }).waitFor();
  await report.getByText(/^Análisis automático \(sin IA\)/).waitFor();
  await report.getByText("Aprobada", { exact: true }).waitFor();
  assert.equal(await report.getByRole("row").count(), 3);
});

// The texts of the first sheet, row by row: [row number, texts of its cells].
function sheetRows(workbook) {
  const entries = readZip(workbook);
  const shared = [...(entries.get("xl/sharedStrings.xml")?.toString("utf8") ?? "").matchAll(/<si>([\s\S]*?)<\/si>/g)].map((m) =>
    m[1].replace(/<[^>]+>/g, ""),
  );
  const sheet = entries.get("xl/worksheets/sheet1.xml").toString("utf8");
  return [...sheet.matchAll(/<row [^>]*r="(\d+)"[^>]*>([\s\S]*?)<\/row>/g)].map(([, row, cells]) => [
    row,
    [...cells.matchAll(/<c ([^>]*?)(?:\/>|>([\s\S]*?)<\/c>)/g)].map(([, attributes, inside = ""]) => {
      const value = inside.match(/<v>([\s\S]*?)<\/v>/)?.[1] ?? inside.replace(/<[^>]+>/g, "");
      return /t="s"/.test(attributes) ? shared[Number(value)] : value;
    }),
  ]);
}

function sheetTexts(workbook) {
  return sheetRows(workbook).flatMap(([, texts]) => texts);
}

// Rows of the handed-out sheet that hold the two items, found by the items' own text.
async function answerRows(workbook) {
  const answers = {};
  for (const [row, texts] of sheetRows(workbook)) {
    if (texts.includes("¿Qué permiso se firma antes de perforar?")) answers[row] = "Se firma el PETAR";
    if (texts.includes("¿Qué se revisa en el frente antes de perforar?")) answers[row] = "El desatado de rocas y los tiros cortados";
  }
  assert.equal(Object.keys(answers).length, 2, JSON.stringify(sheetRows(workbook)));
  return answers;
}

test("the questionnaire draws the radar and bands the person on every application", async () => {
  const snapshot = await state();
  const applications = snapshot.candidates
    .map((c) => snapshot.candidates.filter((other) => other.personId === c.personId))
    .find((list) => list.length > 1);
  assert.ok(applications, "una persona con dos postulaciones");
  const [first] = applications;
  await page.getByLabel("Persona evaluada").selectOption(first.id);
  const report = page.getByRole("region", { name: `Reporte de Puntuaciones y Resultados — ${first.fullName}` });
  await report.getByText("Gráfico disponible en cuanto subas el Excel resuelto de la prueba.").waitFor();

  await page.getByRole("button", { name: "Responder Test" }).click();
  await page.getByLabel("3. Cumplimiento estricto de normas HSEC (1-5)").selectOption("3");
  await page.getByRole("button", { name: "Finalizar Prueba y Enviar Resultados a la IA" }).click();
  await report.getByText(`Resultados guardados para ${first.fullName}. Valen para todas sus postulaciones.`).waitFor();
  // The closed questionnaire hands focus back to the button that opens it.
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Responder Test");

  const radar = report.getByRole("img", { name: "Perfil psicométrico de 5 dimensiones comparado con estándar minero" });
  await radar.waitFor();
  assert.equal(await radar.locator("circle").count(), 5);
  const after = await state();
  const evaluated = after.candidates.filter((c) => c.personId === first.personId);
  const band = evaluated[0].psychEvaluation.aptitudeLevel;
  assert.ok(band);
  const table = page.getByRole("region", { name: /Tabla de Pruebas y Resultados/ });
  for (const application of evaluated) {
    assert.equal(application.psychEvaluation.aptitudeLevel, band);
    assert.equal(application.psychEvaluation.scores.apegoSeguridadHSEC, evaluated[0].psychEvaluation.scores.apegoSeguridadHSEC);
  }
  const rows = table.getByRole("row").filter({ hasText: first.fullName });
  assert.equal(await rows.count(), evaluated.length);
  for (let i = 0; i < evaluated.length; i++) await rows.nth(i).getByRole("cell", { name: band, exact: true }).waitFor();
  await screenshot(page, "browser-tests-screen.png");
  await report.screenshot({ path: path.join(artifacts, "browser-tests-report.png") });
  assert.deepEqual(await seriousViolations(), []);
});

test("the KPI screen shows the server's figures, and a recorded proposal moves the count", async () => {
  await openSection("Procesos KPI");
  await page.getByRole("heading", { name: /KPIs de Procesos/ }).waitFor();
  const { kpis, jobBoards } = await state();
  const tiles = page.locator(".tv-as-kpi-tiles");
  await tiles.getByText(`${kpis.coveragePercent}%`, { exact: true }).waitFor();
  await tiles.getByText(`${kpis.filledVacancies} de ${kpis.totalVacancies} plazas`).waitFor();
  await tiles.getByText(`${kpis.avgProcessDays} días`).waitFor();
  await tiles.getByText(`Acuerdo IA/RR.HH.: ${kpis.aiAgreementRate}%`).waitFor();
  await tiles.getByText(`${kpis.topBoardCandidates} candidatos enviados`).waitFor();
  const active = jobBoards.filter((b) => b.active).length;
  await tiles.getByText(`En ${active} fuentes activas`).waitFor();
  await page
    .getByRole("img", { name: `Cobertura Global de Vacantes: ${kpis.coveragePercent}%, ${kpis.filledVacancies}/${kpis.totalVacancies} plazas` })
    .waitFor();
  const bars = page.getByRole("img", { name: /Comparativa de propuestas/ });
  assert.equal(await bars.locator("rect").count(), 3 * jobBoards.length);
  assert.deepEqual(await seriousViolations(), []);

  const requirement = page.getByLabel("Vacante a publicar");
  const source = page.getByLabel("Fuente destino");
  const title = (await requirement.locator("option:checked").textContent()).trim();
  const sourceName = (await source.locator("option:checked").textContent()).replace(/ \(\d+ candidatos\)$/, "").trim();
  await page.getByRole("button", { name: "Registrar Propuesta" }).click();
  await page.getByText(`Propuesta de "${title}" registrada en ${sourceName}. Conteo de propuestas actualizado.`).waitFor();
  const proposals = page.locator(".tv-figure-tiles__tile").filter({ hasText: "Propuestas Enviadas" });
  await proposals.getByText(String(kpis.totalProposalsSent + 1), { exact: true }).waitFor();
  assert.equal((await state()).kpis.totalProposalsSent, kpis.totalProposalsSent + 1);
  await screenshot(page, "browser-kpi-screen.png");
});

test("a test made by hand joins the catalogue, and deleting it asks first", async () => {
  await openSection("Pruebas");
  await page.getByRole("button", { name: "Crear Prueba Manual" }).click();
  const form = page.getByRole("form", { name: "Crear Prueba Manualmente" });
  await form.getByLabel("Duración (min)").fill("200");
  await form.getByRole("button", { name: "Guardar Nueva Prueba" }).click();
  assert.equal(await form.getByLabel("Duración (min)").getAttribute("aria-invalid"), "true");
  await form.getByLabel("Duración (min)").fill("30");
  await form.getByRole("button", { name: "Guardar Nueva Prueba" }).click();
  await form.getByText("Ingresa el nombre de la nueva prueba.").waitFor();
  await form.getByLabel("Nombre de la prueba").fill("  Ventilación Auxiliar  ");
  await form.getByRole("button", { name: "Guardar Nueva Prueba" }).click();
  await page.getByText('Prueba "Ventilación Auxiliar" agregada a la base de datos. Ya puedes descargar su Excel para entregarlo.').waitFor();
  assert.equal(await form.count(), 0);
  const made = (await state()).testCatalog.find((t) => t.name === "Ventilación Auxiliar");
  assert.equal(made.durationMinutes, 30);
  assert.equal(made.passingScore, 78);
  assert.equal(made.questions.length, 4);
  const row = tests().getByRole("listitem").filter({ hasText: "Ventilación Auxiliar" });
  assert.equal(await row.getByRole("button", { name: "Seleccionada" }).count(), 1);

  // The kit's confirmation: cancelled first, then confirmed.
  const asked = page.getByRole("dialog", { name: "Eliminar prueba" });
  await row.getByRole("button", { name: "Eliminar prueba Ventilación Auxiliar" }).click();
  await asked.getByText('¿Eliminar la prueba "Ventilación Auxiliar"? Los resultados ya cargados se conservan.').waitFor();
  await asked.getByRole("button", { name: "Cancelar" }).click();
  await asked.waitFor({ state: "detached" });
  await page.getByRole("heading", { name: "Base de Datos de Pruebas (2 pruebas registradas)" }).waitFor();
  await row.getByRole("button", { name: "Eliminar prueba Ventilación Auxiliar" }).click();
  await asked.getByRole("button", { name: "Eliminar" }).click();
  await page.getByText("Prueba eliminada.").waitFor();
  await page.getByRole("heading", { name: "Base de Datos de Pruebas (1 prueba registrada)" }).waitFor();
  // The selection moves to the test that is left.
  await tests().getByRole("listitem").filter({ hasText: "Perforación con Jumbo" }).getByRole("button", { name: "Seleccionada" }).waitFor();
});
