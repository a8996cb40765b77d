// Browser mode against the real server: a tray of twenty applications reviewed with the
// keyboard only, on the Requirements screen and on the Candidates list, undo included.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  apiAs,
  assertAccessible,
  launchBrowser,
  registerFirstUser,
  screenshot,
  signedInPage as openSignedIn,
  startServer,
} from "./support.mjs";

const ana = { fullName: "Ana Pérez Quispe", jobTitle: "Jefa de RR.HH.", email: "ana@minera.pe", password: "clave segura 1" };
const HINT = ["↓ / J siguiente", "↑ / K anterior", "A aprobar", "R rechazar", "H contratar", "N notas", "U deshacer", "? atajos"];
let server;
let browser;
let token;
let requirement;
const names = [];

const api = (...call) => apiAs(server.url, token)(...call);

const state = () => api("GET", "/api/state");
const byName = (s, name) => s.candidates.find((c) => c.fullName === name);

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  token = await registerFirstUser(browser, server.url, ana);

  const s = await state();
  const position = s.positions[0];
  ({ requirement } = await api("POST", "/api/requirements", {
    positionId: position.id,
    quantity: 5,
    urgency: "Media",
    targetDaysToFill: 30,
    context: "",
    extraSkills: "",
    publishedSourceIds: [],
  }));
  for (let i = 1; i <= 20; i++) {
    const fullName = `Postulante ${String(i).padStart(2, "0")} Quispe`;
    names.push(fullName);
    await api("POST", "/api/candidates", {
      fullName,
      career: "Ingeniería de Minas",
      positionId: position.id,
      sourceId: s.jobBoards[0].id,
      requirementId: requirement.id,
    });
  }
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const signedInPage = () => openSignedIn(browser, server.url, ana);

async function assertHint(page) {
  const hint = (await page.locator(".tv-key-hint").textContent()).replace(/\s+/g, " ");
  for (const part of HINT) assert.ok(hint.includes(part), `«${part}» en «${hint}»`);
}

// The application on view, by the decision panel's heading, and the row holding the focus.
const panelName = (page) => page.locator("article.tv-decision h2").first().textContent();
const focusOn = (page, name) =>
  page.waitForFunction((shown) => document.activeElement?.closest("[data-review-id]")?.textContent?.includes(shown), name);

test("twenty applications of a tray reviewed with the keyboard only, one decision undone", async () => {
  const page = await signedInPage();
  await page.getByRole("navigation").getByRole("button", { name: /^Requerimientos/ }).click();
  await page.getByRole("heading", { name: "Requerimientos y Selección" }).waitFor();
  const trayTitle = page.getByRole("heading", { name: /^Bandeja de selección/ });
  await trayTitle.filter({ hasText: "(20)" }).waitFor();
  await assertHint(page);
  await assertAccessible(page, "main");

  // ? shows every key; the dialog is accessible and Escape closes it.
  await page.keyboard.press("?");
  const keysDialog = page.getByRole("dialog", { name: "Atajos de teclado" });
  await keysDialog.getByText("Deshacer la última decisión tomada con el teclado (hasta 10 segundos después)").waitFor();
  await assertAccessible(page, ".tv-modal");
  await page.keyboard.press("Escape");
  await keysDialog.waitFor({ state: "detached" });

  // J and K move and show, and the focus follows the row.
  assert.equal(await panelName(page), names[0]);
  await page.keyboard.press("j");
  assert.equal(await panelName(page), names[1]);
  await focusOn(page, names[1]);
  await page.keyboard.press("ArrowDown");
  assert.equal(await panelName(page), names[2]);
  await page.keyboard.press("k");
  await page.keyboard.press("ArrowUp");
  assert.equal(await panelName(page), names[0]);

  // N puts the focus in the notes; letters typed there are text, not decisions.
  await page.keyboard.press("n");
  const notes = page.getByLabel("Notas del evaluador");
  await page.waitForFunction(() => document.activeElement?.matches("article.tv-decision input:not([type])"));
  await page.keyboard.type("Revisar licencia A");
  assert.equal(await notes.inputValue(), "Revisar licencia A");
  await trayTitle.filter({ hasText: "(20)" }).waitFor();
  await page.keyboard.press("Tab"); // to the tick box, where keys act again

  const decided = [];
  for (let left = 20; left > 0; left--) {
    const name = await panelName(page);
    const key = left % 3 === 0 ? "r" : "a";
    await page.keyboard.press(key);
    await trayTitle.filter({ hasText: `(${left - 1})` }).waitFor();
    decided.push([name, key === "a" ? "Aprobado" : "Rechazado"]);
    if (left > 1) {
      await page.waitForFunction((was) => document.querySelector("article.tv-decision h2")?.textContent !== was, name);
      await focusOn(page, await panelName(page));
    }
    // Once, the decision just made is taken back and made again.
    if (left === 15) {
      const status = page.locator(".tv-key-status");
      assert.equal(await status.textContent(), `Decisión registrada: Rechazado para ${name}.Deshacer (U)`);
      await page.keyboard.press("u");
      await page.getByText(`Decisión deshecha: ${name} vuelve a «Pendiente de revisión».`).waitFor();
      await trayTitle.filter({ hasText: "(15)" }).waitFor();
      assert.equal(await panelName(page), name);
      await focusOn(page, name);
      await page.keyboard.press(key);
      await trayTitle.filter({ hasText: "(14)" }).waitFor();
    }
  }
  await page.getByText("No hay postulaciones en esta bandeja.").waitFor();
  await screenshot(page, "browser-review-keys-tray.png");

  const s = await state();
  for (const [name, decision] of decided) assert.equal(byName(s, name).decision, decision, name);
  assert.equal(byName(s, names[0]).managerNotes, "Revisar licencia A");
  const undone = (await api("GET", "/api/audit?action=candidate.decision_undo")).items;
  assert.equal(undone.length, 1);
  assert.match(undone[0].summary, /^Deshizo la decisión «Rechazado» para Postulante \d\d Quispe \(.+\): vuelve a «Pendiente de revisión»$/);
  assert.equal(undone[0].userName, ana.fullName);
  const made = (await api("GET", "/api/audit?action=candidate.decision&limit=100")).items;
  assert.equal(made.filter((e) => e.action === "candidate.decision").length, 21);
  await page.close();
});

test("the Candidates list: keys in its hint line, J moves, R decides and moves on, H opens the hire choice", async () => {
  const page = await signedInPage();
  await assertHint(page);
  await assertAccessible(page, "main");
  const detailName = () => page.locator("aside.tv-cand-detail h2").textContent();
  const listed = await page.locator(".tv-cand-list__row .tv-table__open").allTextContents();
  assert.equal(await detailName(), listed[0]);
  await page.keyboard.press("j");
  assert.equal(await detailName(), listed[1]);
  await focusOn(page, listed[1]);

  // R on an approved application records "Rechazado" and shows the next one.
  const before = await state();
  const approved = listed.findIndex((name, i) => i > 0 && byName(before, name).decision === "Aprobado");
  for (let i = 1; i < approved; i++) await page.keyboard.press("j");
  assert.equal(await detailName(), listed[approved]);
  await page.keyboard.press("r");
  await page.locator(".tv-key-status").getByText(`Decisión registrada: Rechazado para ${listed[approved]}.`).waitFor();
  await focusOn(page, listed[approved + 1]);
  assert.equal(await detailName(), listed[approved + 1]);
  assert.equal(byName(await state(), listed[approved]).decision, "Rechazado");

  // H on an approved application opens the hire choice; the hire covers its requirement.
  const hireIndex = listed.findIndex((name) => byName(before, name).decision === "Aprobado" && name !== listed[approved]);
  while ((await detailName()) !== listed[hireIndex]) await page.keyboard.press(hireIndex > approved + 1 ? "j" : "k");
  await page.keyboard.press("h");
  const dialog = page.getByRole("dialog", { name: `Contratar a ${listed[hireIndex]}` });
  await dialog.getByText("Se cubre una plaza de su propio requerimiento.").waitFor();
  await assertAccessible(page, ".tv-modal");
  await page.keyboard.press("a"); // a dialog is open: no decision
  await dialog.getByRole("button", { name: "Contratar" }).focus();
  await page.keyboard.press("Enter");
  await dialog.waitFor({ state: "detached" });
  const after = await state();
  assert.equal(byName(after, listed[hireIndex]).decision, "Contratado");
  assert.equal(after.jobNeeds.find((n) => n.id === requirement.id).filledCount, 1);
  await screenshot(page, "browser-review-keys-list.png");
  await page.close();
});
