// The Tests and KPI screens through the real window and the real server: a test imported
// from a workbook picked in the native file chooser, handed out through the native save
// dialog, solved and scored; the KPI figures as the server counts them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fillAnswers, readZip, xlsxOf } from "../browser/workbook.mjs";
import { answerNativeDialog, makeHome, openWindow, startServer, useXvfb, waitFor } from "./support.mjs";

useXvfb();

const person = { fullName: "Ana Pérez Quispe", jobTitle: "Jefa de RR.HH.", email: "ana@minera.pe", password: "clave segura 1" };
let home;
let server;
let token;
let window;
const state = () => server.api("GET", "/api/state", token);

before(async () => {
  home = makeHome("assessments");
  server = await startServer(home, ["--seed-sample-candidates"]);
  ({ accessToken: token } = await server.api("POST", "/api/auth/register", null, person));
  window = await openWindow(home, server.url);
  await window.signIn(person);
});

after(async () => {
  await window?.close();
  await server?.stop();
});

// The texts of the first sheet's rows, by row number.
function sheetRows(workbook) {
  const entries = readZip(workbook);
  const shared = [...(entries.get("xl/sharedStrings.xml")?.toString("utf8") ?? "").matchAll(/<si>([\s\S]*?)<\/si>/g)]
    .map((m) => m[1].replace(/<[^>]+>/g, ""));
  const sheet = entries.get("xl/worksheets/sheet1.xml").toString("utf8");
  return [...sheet.matchAll(/<row [^>]*r="(\d+)"[^>]*>([\s\S]*?)<\/row>/g)].map(([, row, cells]) => [
    row,
    [...cells.matchAll(/<c ([^>]*?)(?:\/>|>([\s\S]*?)<\/c>)/g)].map(([, attributes, inside = ""]) => {
      const value = inside.match(/<v>([\s\S]*?)<\/v>/)?.[1] ?? inside.replace(/<[^>]+>/g, "");
      return /t="s"/.test(attributes) ? shared[Number(value)] : value;
    }),
  ]);
}

test("a test imported through the native chooser is handed out, solved and scored", async () => {
  const catalogue = path.join(home, "pruebas", "perforacion.xlsx");
  fs.mkdirSync(path.dirname(catalogue), { recursive: true });
  fs.writeFileSync(catalogue, xlsxOf([
    ["Prueba:", "Perforación con Jumbo"],
    ["Duración (min):", "20", "Nota mínima:", "60"],
    [],
    ["N°", "Pregunta", "Respuesta esperada"],
    ["1", "¿Qué permiso se firma antes de perforar?", "PETAR"],
    ["2", "¿Qué se revisa en el frente antes de perforar?", "Desatado de rocas y tiros cortados"],
  ]));

  await window.openSection("Pruebas");
  await window.role("heading", "Pruebas y Resultados");
  await window.click("button", "Subir Prueba en Excel (.xlsx / .xls / .csv)");
  await answerNativeDialog("Abrir", catalogue, "open");
  await window.text(
    'Prueba registrada en la base de pruebas: "Perforación con Jumbo" (2 ítems desde perforacion.xlsx). Ya puedes descargarla para entregarla a la persona evaluada.',
  );
  await window.role("heading", "Base de Datos de Pruebas (1 prueba registrada)");

  const evaluated = (await state()).candidates.find((c) => c.psychEvaluation.accessCode === "");
  assert.ok(evaluated, "a candidate without an access code");
  await window.selectOption("Persona evaluada", { value: evaluated.id });
  const report = await window.role("region", `Reporte de Puntuaciones y Resultados — ${evaluated.fullName}`);

  const handout = path.join(home, "pruebas", "entregada.xlsx");
  await window.click("button", "Entregar Excel (.xlsx)");
  await answerNativeDialog("Guardar", handout);
  const workbook = await waitFor("the handed-out workbook", () => {
    try {
      return readZip(fs.readFileSync(handout)).has("xl/workbook.xml") && fs.readFileSync(handout);
    } catch {
      return null;
    }
  });
  const code = (await state()).candidates.find((c) => c.id === evaluated.id).psychEvaluation.accessCode;
  assert.match(code, /^\S{6}$/);
  await window.holds(report, `Código: ${code}`);

  // The person's answers typed into the handed-out workbook, as they would fill it in.
  const answers = {};
  for (const [row, texts] of sheetRows(workbook)) {
    if (texts.includes("¿Qué permiso se firma antes de perforar?")) answers[row] = "Se firma el PETAR";
    if (texts.includes("¿Qué se revisa en el frente antes de perforar?")) answers[row] = "El desatado de rocas y los tiros cortados";
  }
  assert.equal(Object.keys(answers).length, 2);
  const solved = path.join(home, "pruebas", "Perforación - resuelta.xlsx");
  fs.writeFileSync(solved, fillAnswers(workbook, answers));

  await window.click("button", new RegExp(`^Subir Excel resuelto de ${evaluated.fullName}`));
  await answerNativeDialog("Abrir", solved, "open");
  await window.text(
    `Excel "Perforación - resuelta.xlsx" (Perforación con Jumbo) resuelto para ${evaluated.fullName}: Resultados Concretos (100/100 · 2/2 ítems) · APROBADA (mínimo 60).`,
  );
  await window.role("heading", "Resultados IA según Excel (Perforación con Jumbo): Resultados Concretos", { within: report });
  await window.screenshot("desktop-psicologicas.png");
});

test("the KPI screen shows the server's figures", async () => {
  await window.openSection("Procesos KPI");
  await window.role("heading", /KPIs de Procesos/);
  const { kpis, jobBoards } = await state();
  for (const figure of [
    `${kpis.filledVacancies} de ${kpis.totalVacancies} plazas`,
    `${kpis.avgProcessDays} días`,
    `Acuerdo IA/RR.HH.: ${kpis.aiAgreementRate}%`,
    `${kpis.topBoardCandidates} candidatos enviados`,
    `En ${jobBoards.filter((b) => b.active).length} fuentes activas`,
  ]) {
    await window.text(figure);
  }
  await window.role("img", `Cobertura Global de Vacantes: ${kpis.coveragePercent}%, ${kpis.filledVacancies}/${kpis.totalVacancies} plazas`);
  await window.screenshot("desktop-procesos.png");
});
