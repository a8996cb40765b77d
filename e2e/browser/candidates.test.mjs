// Browser mode against the real server with the sample candidates: the Candidates screen.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import { assertAccessible, startServer, launchBrowser, screenshot, register, signIn } from "./support.mjs";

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
  const answer = await response.json();
  assert.ok(response.ok, `${method} ${path}: ${JSON.stringify(answer)}`);
  return answer;
}

const state = () => api("GET", "/api/state");

// Registered by hand, as the new candidate dialog does; answers the application.
async function registerCandidate(fields) {
  const s = await state();
  const answer = await api("POST", "/api/candidates", {
    career: "Ingeniería de Minas",
    positionId: s.positions[0].id,
    sourceId: s.jobBoards[0].id,
    requirementId: null,
    ...fields,
  });
  return answer.state.candidates.find((c) => c.id === answer.candidate.id);
}

// The stand-in for the paid AI service, on loopback: an answer when the prompt asks for one,
// else a report.
const REPORT = {
  recommendation: "Entrevistar: cumple la experiencia pedida.",
  concreteSummary: "Operador con años en socavón.",
  strengths: ["Experiencia subterránea"],
  watchouts: ["Confirmar disponibilidad 14x7"],
};
const ANSWER = "Sí, tiene licencia A-IIIb.";
// Only the CVs that carry MARKED are classified (first 86, then 40), and counted; the others
// get a report, which the queue refuses, as before.
const MARKED = "Operadora de scoop con licencia A-IIIb";
let classifications = 0;
const classification = (score) => ({
  aptitudeScore: score,
  reason: "Seis años operando scoop en socavón.",
  strengths: ["Licencia A-IIIb"],
  observations: ["Confirmar disponibilidad 14x7"],
  appliedCriteria: ["Experiencia mínima"],
  person: Object.fromEntries(
    ["fullName", "documentId", "email", "phone", "age", "originLocation", "university", "career", "yearsWorked", "workHistorySummary"]
      .map((member) => [member, null])
      .concat([["specifications", []], ["languages", []], ["licenses", []]]),
  ),
  scores: { technical: 80, experience: 85, education: 60 },
});
let provider;

function startProvider() {
  const stand = http.createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      response.setHeader("Content-Type", "application/json");
      if (request.url.endsWith("/models")) {
        response.end(JSON.stringify({ data: [] }));
        return;
      }
      const classifying = body.includes(MARKED) && body.includes("aptitudeScore");
      if (classifying) classifications += 1;
      const content = classifying ? classification(classifications === 1 ? 86 : 40) : body.includes("answer") ? { answer: ANSWER } : REPORT;
      response.end(JSON.stringify({ choices: [{ message: { role: "assistant", content: JSON.stringify(content) } }] }));
    });
  });
  return new Promise((resolve) => stand.listen(0, "127.0.0.1", () => resolve(stand)));
}

before(async () => {
  provider = await startProvider();
  server = await startServer({
    args: ["--seed-sample-candidates"],
    env: { OPENROUTER_API_KEY: "sk-prueba", TREVANTO_AI_BASE_URL: `http://127.0.0.1:${provider.address().port}` },
  });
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
  provider?.close();
});

async function candidatesPage() {
  const page = await browser.newPage({ viewport: { width: 1366, height: 860 }, acceptDownloads: true });
  await page.goto(server.url);
  await signIn(page, ana);
  await page.getByRole("heading", { name: "Candidatos", level: 1 }).waitFor();
  return page;
}

const search = (page) => page.getByRole("searchbox", { name: "Buscar postulaciones" });
const rows = (page) => page.locator(".tv-cand-list__row");
const detail = (page) => page.locator(".tv-cand-detail");
const rowNamed = (page, name) => rows(page).filter({ has: page.getByRole("button", { name, exact: true }) });

test("the list filters and searches as typed, and the figures stay", async () => {
  const s = await state();
  const jose = await registerCandidate({ fullName: "José Cóndor Ñahui", specifications: ["Licencia A-IIb"] });
  const page = await candidatesPage();
  const figure = page.locator(".tv-figure-tiles__tile").filter({ hasText: "Postulaciones" }).locator(".tv-figure-tiles__value");
  assert.equal(await figure.textContent(), String(s.candidates.length + 1));

  await search(page).fill("JOSÉ CÓNDOR");
  await rowNamed(page, jose.fullName).waitFor();
  assert.equal(await rows(page).count(), 1);
  await detail(page).getByRole("heading", { name: jose.fullName, level: 2 }).waitFor();

  await search(page).fill("jose cóndor");
  await page.getByText("No hay postulaciones con estos filtros.", { exact: false }).waitFor();
  await detail(page).getByText("Selecciona una postulación para ver su ficha.").waitFor();

  await search(page).fill("LICENCIA A-IIB");
  await rowNamed(page, jose.fullName).waitFor();
  const licensed = s.candidates.filter((c) => c.specifications.join(" ").toLowerCase().includes("licencia a-iib"));
  assert.ok(licensed.length === 0 || (await rows(page).count()) > 1);

  await search(page).fill("   ");
  await page.getByRole("combobox", { name: "Decisión", exact: true }).selectOption("Rechazado");
  const rejected = s.candidates.filter((c) => c.decision === "Rechazado");
  assert.ok(rejected.length > 0);
  await rowNamed(page, rejected[0].fullName || "Sin nombre").first().waitFor();
  for (const label of await rows(page).locator("td:last-child").allTextContents()) assert.equal(label, "Rechazado");
  assert.equal(await figure.textContent(), String(s.candidates.length + 1));

  await page.getByRole("combobox", { name: "Veredicto", exact: true }).selectOption("none");
  await page.getByRole("combobox", { name: "Decisión", exact: true }).selectOption("all");
  const unjudged = s.candidates.filter((c) => !c.aiVerdict);
  assert.equal(await rows(page).first().getByRole("button").textContent(), unjudged[0].fullName);
  await screenshot(page, "browser-candidates.png");
  await page.close();
});

test("an edit of the person shows on every application; the server's e-mail rule beside the field", async () => {
  const s = await state();
  const twice = s.candidates.find((c) => c.otherApplications.length > 0 && c.documentId);
  assert.ok(twice, "the sample has a person with two applications");
  const page = await candidatesPage();
  await search(page).fill(twice.documentId);
  assert.equal(await rows(page).count(), twice.otherApplications.length + 1);

  const person = detail(page).locator(".tv-person");
  await person.getByRole("button", { name: "Editar" }).click();
  await person.getByLabel("Email").fill("a@b");
  await person.getByText("El correo electrónico no es válido.").waitFor();
  await person.getByRole("button", { name: "Guardar" }).click();
  await person.getByLabel("Teléfono").fill("999 888 777");
  await person.getByLabel("Email").fill("persona.editada@minera.pe");
  await person.getByRole("button", { name: "Guardar" }).click();
  await page.getByText("Datos de la persona actualizados.").waitFor();
  await person.getByText("999 888 777").waitFor();

  const other = s.candidates.find((c) => c.id === twice.otherApplications[0].candidateId);
  await rows(page).filter({ hasText: other.targetRoleTitle }).first().click();
  await detail(page).getByText(other.targetRoleTitle, { exact: false }).first().waitFor();
  await person.getByText("999 888 777").waitFor();
  await person.getByText("persona.editada@minera.pe").waitFor();
  const after = await state();
  for (const c of after.candidates.filter((c) => c.personId === twice.personId)) assert.equal(c.phone, "999 888 777");
  await page.close();
});

test("two people of one name are offered for merging, and merged", async () => {
  const first = await registerCandidate({ fullName: "Pedro Ramos Vera", email: "pedro.ramos@minera.pe" });
  const second = await registerCandidate({ fullName: "Pedro Ramos Vera", email: "pramos@correo.pe" });
  assert.notEqual(first.personId, second.personId);
  const page = await candidatesPage();
  await search(page).fill("pramos@correo.pe");
  await detail(page).getByText("pramos@correo.pe").waitFor();
  const same = detail(page).getByRole("group", { name: "Posible misma persona" });
  await same.getByText("Posible misma persona:").waitFor();
  assert.equal(await same.getByRole("button").count(), 1);
  await same.getByRole("button", { name: /^Unir con Pedro Ramos Vera/ }).click();
  const asked = page.getByRole("dialog", { name: "Unir personas" });
  await asked.getByText("¿Unir a Pedro Ramos Vera con Pedro Ramos Vera? Las postulaciones quedarán en una sola persona.").waitFor();
  await asked.getByRole("button", { name: "Unir", exact: true }).click();
  await page.getByText("Personas unidas.").waitFor();
  await detail(page).getByText("Otras postulaciones").waitFor();
  const after = await state();
  const ids = after.candidates.filter((c) => [first.id, second.id].includes(c.id)).map((c) => c.personId);
  assert.equal(new Set(ids).size, 1);
  await page.close();
});

test("the CSV export and the Word sheet are saved under their names", async () => {
  const ana2 = await registerCandidate({ fullName: "Ana  María Ruiz" });
  const page = await candidatesPage();
  const [csv] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Exportar CSV" }).click()]);
  assert.equal(csv.suggestedFilename(), "Candidatos.csv");
  const csvText = fs.readFileSync(await csv.path(), "utf8");
  assert.match(csvText, /Ana {2}María Ruiz|Ana María Ruiz/);
  await page.getByText(/^Guardado en Candidatos\.csv/).waitFor();

  await search(page).fill("ana  maría ruiz");
  await detail(page).getByRole("heading", { name: ana2.fullName, level: 2 }).waitFor();
  const [doc] = await Promise.all([page.waitForEvent("download"), detail(page).getByRole("button", { name: "Ficha Word" }).click()]);
  assert.equal(doc.suggestedFilename(), "Ficha_Ana_María_Ruiz.doc");
  assert.match(fs.readFileSync(await doc.path(), "utf8"), /Ruiz/);
  await page.close();
});

test("the screen has no critical or serious accessibility fault", async () => {
  const page = await candidatesPage();
  await rows(page).first().waitFor();
  // This screen; the header and the status strip around it are the shell's.
  await assertAccessible(page, "main");
  await page.close();
});

// The AI report and chat sit at the foot of the decision panel, reached through "Decidir en
// Selección".
async function openAiPanel(page, name) {
  await search(page).fill(name);
  await detail(page).getByRole("heading", { name, level: 2 }).waitFor();
  await detail(page).getByRole("button", { name: "Decidir en Selección" }).click();
  const panel = page.getByRole("region", { name: "Informe y chat IA" });
  await panel.waitFor();
  return panel;
}

test("the AI report and the chat, kept on the server; the server's text when the AI is off", async () => {
  const rosa = await registerCandidate({ fullName: "Rosa Quispe Mamani" });
  const page = await candidatesPage();
  const panel = await openAiPanel(page, rosa.fullName);
  await panel.getByRole("button", { name: "Generar informe IA" }).click();
  await panel.getByText(REPORT.recommendation).waitFor();
  await panel.getByText(REPORT.watchouts[0]).waitFor();
  await panel.getByPlaceholder("Pregunta a la IA sobre este candidato…").fill("¿Tiene licencia?");
  await panel.getByPlaceholder("Pregunta a la IA sobre este candidato…").press("Enter");
  await panel.getByText(ANSWER).waitFor();
  await panel.getByRole("button", { name: "No útil" }).click();
  const note = page.getByRole("dialog", { name: "Respuesta incorrecta" });
  await note.getByLabel("¿Qué estuvo mal en esta respuesta? (opcional)").fill("No cita la fuente.");
  await note.getByRole("button", { name: "Enviar" }).click();
  await panel.getByRole("button", { name: "No útil", pressed: true }).waitFor();
  const kept = (await state()).aiConversations.filter((c) => c.candidateId === rosa.id).at(-1);
  assert.deepEqual(kept.messages.map((m) => [m.role, m.content]), [["user", "¿Tiene licencia?"], ["assistant", ANSWER]]);
  assert.equal(kept.messages[1].vote, "down");
  assert.equal(kept.messages[1].feedbackNote, "No cita la fuente.");

  await api("PATCH", "/api/settings", { aiEnabled: false });
  await panel.getByRole("button", { name: "Nuevo informe IA" }).click();
  await panel.getByRole("alert").getByText("La IA está desactivada en la configuración.").waitFor();
  await api("PATCH", "/api/settings", { aiEnabled: true });
  await page.close();
});

// Uploaded as the upload dialog sends it; answers the application's id.
async function uploadCv(fileName, text) {
  const s = await state();
  const form = new FormData();
  form.append("file", new Blob([text], { type: "text/plain" }), fileName);
  form.append("positionId", s.positions[0].id);
  form.append("sourceId", s.jobBoards[0].id);
  form.append("origin", "app");
  const response = await fetch(`${server.url}/api/cv-files`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}` },
    body: form,
  });
  const answer = await response.json();
  assert.ok(response.ok, JSON.stringify(answer));
  return answer.result.candidateId;
}

// A CV uploaded as the upload dialog does; answers the application once the AI is done with it.
async function classifiedCv(name, text) {
  const id = await uploadCv(name, text);
  for (;;) {
    const c = (await state()).candidates.find((item) => item.id === id);
    if (c.aiStatus !== "En cola" && c.aiStatus !== "Procesando") return c;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

test("«¿Por qué?» tells what the verdict was given; asking again keeps the earlier verdict", async () => {
  const marta = await classifiedCv("marta.txt", `Marta Ccori Huamán\n${MARKED}.\n`);
  assert.equal(marta.aiStatus, "Clasificado");
  assert.equal(classifications, 1);
  const page = await candidatesPage();
  await search(page).fill(marta.fullName);
  await detail(page).getByRole("heading", { name: marta.fullName, level: 2 }).waitFor();
  const box = detail(page).getByRole("region", { name: "Clasificación de la IA" });
  await box.getByRole("button", { name: "¿Por qué?" }).click();
  const why = box.getByRole("region", { name: "¿Por qué?" });
  await why.getByText(marta.aiPromptVersion, { exact: true }).waitFor();
  await why.getByText(`SHA-256 ${marta.aiInputSha256.slice(0, 12)}…`).waitFor();

  await detail(page).getByRole("button", { name: "Reclasificar con IA" }).click();
  await page.getByText("se pedirá una respuesta nueva al proveedor", { exact: false }).waitFor();
  const earlier = why.getByRole("region", { name: "Veredictos anteriores" }).getByRole("listitem");
  await earlier.filter({ hasText: "Pre-aprobado · 86/100" }).waitFor();
  await earlier.getByText("Después se pidió una respuesta nueva con el mismo modelo, criterios y texto.").waitFor();
  await box.getByText("Aptitud IA: 40/100").waitFor();
  assert.equal(classifications, 2);
  await assertAccessible(page, ".tv-cand-detail");
  await why.scrollIntoViewIfNeeded();
  await screenshot(page, "browser-candidates-why.png");
  await page.close();
});

test("the new candidate dialog refuses the e-mail the server refuses, then registers", async () => {
  const page = await candidatesPage();
  await page.getByRole("button", { name: "Nuevo candidato" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuevo candidato (alta manual, sin CV)" });
  await dialog.getByLabel("Nombre completo *").fill("Luis Huamán Soto");
  await dialog.getByLabel("Carrera *").fill("Soldadura");
  await dialog.getByLabel("Email").fill("a@b");
  await dialog.getByText("El correo electrónico no es válido.").waitFor();
  await dialog.getByRole("button", { name: "Registrar candidato" }).click();
  await page.keyboard.press("Escape");
  assert.ok(await dialog.isVisible());
  await dialog.getByLabel("Email").fill("luis@minera.pe");
  await dialog.getByRole("button", { name: "Registrar candidato" }).click();
  await page.getByText("Candidato registrado.").waitFor();
  assert.equal(await dialog.count(), 0);
  await search(page).fill("luis huamán soto");
  await detail(page).getByText("luis@minera.pe").waitFor();
  await page.close();
});

test("without a key the AI panel shows the server's text", async () => {
  const bare = await startServer();
  try {
    const page = await browser.newPage({ viewport: { width: 1366, height: 860 } });
    await page.goto(bare.url);
    await register(page, ana);
    await page.getByRole("heading", { name: "Candidatos", level: 1 }).waitFor();
    const headers = { Authorization: `Bearer ${await page.evaluate(() => localStorage.getItem("tv-token"))}`, "Content-Type": "application/json" };
    const s = await fetch(`${bare.url}/api/state`, { headers }).then((r) => r.json());
    await fetch(`${bare.url}/api/candidates`, {
      method: "POST",
      headers,
      body: JSON.stringify({ fullName: "Luis Huamán Soto", career: "Soldadura", positionId: s.positions[0].id, sourceId: s.jobBoards[0].id, requirementId: null }),
    });
    await page.reload();
    const panel = await openAiPanel(page, "Luis Huamán Soto");
    await panel.getByRole("button", { name: "Generar informe IA" }).click();
    await panel.getByText("La IA no está configurada en el servidor: falta la clave del proveedor.").waitFor();
    await page.close();
  } finally {
    await bare.stop();
  }
});

test("a search inside the CVs' text narrows the list, beside the other filters, and marks where each CV matched", async () => {
  await uploadCv("cv-teodoro.txt", "Teodoro Cárdenas Huamán\nOperador de Scooptram R1600, licencia A-IIIb, 8 años en socavón.\n");
  await uploadCv("cv-marleny.txt", "Marleny Ccori Apaza\nOperadora de Scooptram R1600 con licencia A-IIa.\n");
  const page = await candidatesPage();
  await rows(page).first().waitFor();
  const all = await rows(page).count();
  const inText = page.getByRole("searchbox", { name: "Buscar en el texto de los CV" });

  await inText.fill('"scooptram r1600" "A-IIIb"');
  await page.getByRole("status").filter({ hasText: '1 CV coincide con «"scooptram r1600" "A-IIIb"».' }).waitFor();
  assert.equal(await rows(page).count(), 1);
  const row = rowNamed(page, "Teodoro Cárdenas Huamán");
  assert.deepEqual(await row.locator("mark").allTextContents(), ["Scooptram R1600", "A-IIIb"]);
  await detail(page).getByText("Coincidencia en el texto").waitFor();
  assert.equal(await detail(page).locator("mark").first().textContent(), "Scooptram R1600");

  // Accents and case do not count; a prefix finds both; the list's own filters still apply.
  await inText.fill("TEODORO cardenas");
  await page.getByRole("status").filter({ hasText: "1 CV coincide" }).waitFor();
  await inText.fill("r160*");
  await page.getByRole("status").filter({ hasText: "2 CV coinciden" }).waitFor();
  assert.equal(await rows(page).count(), 2);
  await page.getByRole("combobox", { name: "Decisión" }).selectOption("Aprobado");
  await page.getByText("No hay postulaciones con estos filtros.").waitFor();
  await page.getByRole("combobox", { name: "Decisión" }).selectOption("all");
  await rows(page).nth(1).waitFor();

  await assertAccessible(page, "main");

  await inText.fill("");
  await page.waitForFunction((n) => document.querySelectorAll(".tv-cand-list__row").length >= Math.min(n, 5), all);
  assert.equal(await page.locator(".tv-cand-list mark").count(), 0);
  await page.close();
});
