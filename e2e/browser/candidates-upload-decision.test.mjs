// Browser mode against the real server with the sample candidates: the CV upload dialog
// and the decision panel, the pieces other screens borrow from the candidates folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  apiAs,
  assertAccessible,
  launchBrowser,
  registerFirstUser,
  screenshot,
  signIn,
  signedInPage as openSignedIn,
  startServer,
} from "./support.mjs";

const ana = { fullName: "Ana Pérez Quispe", jobTitle: "Jefa de RR.HH.", email: "ana@minera.pe", password: "clave segura 1" };
let server;
let browser;
let token;

const api = (...call) => apiAs(server.url, token)(...call);

const state = () => api("GET", "/api/state");

before(async () => {
  server = await startServer({ args: ["--seed-sample-candidates"] });
  browser = await launchBrowser();
  token = await registerFirstUser(browser, server.url, ana);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const signedInPage = () => openSignedIn(browser, server.url, ana);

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
  await page.locator(".tv-cand-list__row").filter({ hasText: added.fullName }).first().waitFor();
  await page.close();
});

test("the decision panel offers only the table's moves, hires against a chosen requirement, and says why it cannot reclassify", async () => {
  const s = await state();
  const need = s.jobNeeds.find((n) => n.status === "Abierto" && n.filledCount < n.vacancies);
  const { candidate } = await api("POST", "/api/candidates", {
    fullName: "Hilda Ccama Torres",
    career: "Ingeniería de Minas",
    positionId: need.positionId,
    sourceId: s.jobBoards[0].id,
    requirementId: null,
  });
  const rejected = await api("POST", `/api/candidates/${candidate.id}/decision`, {
    decision: "Rechazado",
    managerScore: null,
    managerNotes: "",
    requirementId: null,
    teachAi: false,
    criterionTitle: null,
    criterionRule: null,
    criterionWeight: "Importante",
    isCorrection: false,
    wrongAiAssumption: null,
  });
  assert.equal(rejected.state.candidates.find((c) => c.id === candidate.id).decision, "Rechazado");

  const page = await signedInPage();
  await page.getByRole("searchbox", { name: "Buscar postulaciones" }).fill("Hilda Ccama Torres");
  await page.locator(".tv-cand-detail").getByRole("heading", { name: "Hilda Ccama Torres" }).waitFor();
  await page.locator(".tv-cand-detail").getByRole("button", { name: "Decidir en Selección" }).click();
  const panel = page.getByRole("article", { name: "Decisión sobre Hilda Ccama Torres" });
  const human = panel.getByRole("region", { name: "Decisión humana" });
  const names = () => human.getByRole("button").allTextContents();

  await human.waitFor();
  assert.deepEqual(await names(), ["De acuerdo con la IA", "Aprobar"]);
  assert.ok(await human.getByRole("button", { name: "De acuerdo con la IA" }).isDisabled());
  await assertAccessible(page, ".tv-decision");

  // Without the key the action waits, with the reason beside it, before anything is sent.
  assert.ok(await panel.getByRole("button", { name: "Reclasificar con IA" }).isDisabled());
  await panel.getByText("La IA no está configurada en el servidor (falta OPENROUTER_API_KEY).").waitFor();

  await human.getByRole("button", { name: "Aprobar" }).click();
  await page.getByText("Decisión registrada: Aprobado.").waitFor();
  await human.getByRole("button", { name: "Contratar" }).waitFor();
  assert.deepEqual(await names(), ["De acuerdo con la IA", "Contratar", "Rechazar"]);
  await human.getByRole("button", { name: "Contratar" }).click();
  await human.getByRole("alert").getByText("Para contratar, elige el requerimiento cuya plaza se cubre.").waitFor();

  await human.getByLabel("Requerimiento que se cubre al contratar").selectOption(need.id);
  await human.getByLabel("Puntaje (0-100)").fill("150");
  await human.getByLabel("Notas del evaluador").fill("Buena entrevista");
  await human.getByRole("button", { name: "Contratar" }).click();
  await page.getByText("Decisión registrada: Contratado.").waitFor();
  await screenshot(page, "browser-decision-panel.png");

  const after = await state();
  const hired = after.candidates.find((c) => c.id === candidate.id);
  assert.deepEqual(
    [hired.decision, hired.requirementId, hired.managerScore, hired.managerNotes, hired.aiStatus],
    ["Contratado", need.id, 100, "Buena entrevista", "Sin IA"],
  );
  assert.equal(after.jobNeeds.find((n) => n.id === need.id).filledCount, need.filledCount + 1);
  await human.getByRole("button", { name: "Aprobar" }).waitFor();
  assert.deepEqual(await names(), ["De acuerdo con la IA", "Aprobar", "Rechazar"]);
  await page.close();
});

test("a decision made in one window shows in another recruiter's list within two seconds, untouched", async () => {
  const s = await state();
  await api("POST", "/api/candidates", {
    fullName: "Teófilo Huanca Ramos",
    career: "Ingeniería Mecánica",
    positionId: s.positions[0].id,
    sourceId: s.jobBoards[0].id,
    requirementId: null,
  });
  const { code } = await api("POST", "/api/invitations", { note: "Luis", days: 7 });
  const luis = { fullName: "Luis Condori Apaza", email: "luis@minera.pe", password: "clave segura 2" };
  const joined = await fetch(`${server.url}/api/auth/register`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ ...luis, jobTitle: "Analista", inviteCode: code }),
  });
  assert.equal(joined.status, 200, await joined.clone().text());

  const other = await browser.newPage({ viewport: { width: 1366, height: 860 } });
  await other.goto(server.url);
  await signIn(other, luis);
  await other.getByRole("searchbox", { name: "Buscar postulaciones" }).fill("Teófilo Huanca Ramos");
  const row = other.locator(".tv-cand-list__row").filter({ hasText: "Teófilo Huanca Ramos" });
  await row.filter({ hasText: "Pendiente de revisión" }).waitFor();

  const page = await signedInPage();
  await page.getByRole("searchbox", { name: "Buscar postulaciones" }).fill("Teófilo Huanca Ramos");
  await page.locator(".tv-cand-detail").getByRole("button", { name: "Decidir en Selección" }).click();
  const human = page
    .getByRole("article", { name: "Decisión sobre Teófilo Huanca Ramos" })
    .getByRole("region", { name: "Decisión humana" });
  await human.getByRole("button", { name: "Aprobar" }).click();
  const decided = Date.now();
  await page.getByText("Decisión registrada: Aprobado.").waitFor();

  await row.filter({ hasText: "Aprobado" }).waitFor({ timeout: Math.max(1, 2000 - (Date.now() - decided)) });
  await page.close();
  await other.close();
});
