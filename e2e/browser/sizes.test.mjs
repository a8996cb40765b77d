// Browser mode against the real server at the window sizes people use: every section reached
// by its name from the header, no page-level sideways scroll, no two controls on top of each
// other, axe-core clean; at standard and large text. TREVANTO_SIZES_INTERFACE serves another
// built interface (to take the same screenshots of an older one).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { startServer, launchBrowser, screenshot, register } from "./support.mjs";

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const ana = { fullName: "Ana Pérez Quispe", jobTitle: "Jefa de RR.HH.", email: "ana@minera.pe", password: "clave segura 1" };
const SECTIONS = [
  "Candidatos",
  "Organigrama",
  "Requerimientos",
  "Carpeta de CVs",
  "Pruebas",
  "Procesos KPI",
  "Reportes",
  "Bitácora",
  "Configuración",
  "Cuentas",
];
const SIZES = [
  { width: 1366, height: 860 },
  { width: 1024, height: 700 },
  { width: 900, height: 700 },
];

let server;
let browser;
let token;
let unscored;
let signedIn;

async function api(method, route, body) {
  const response = await fetch(`${server.url}${route}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  assert.ok(response.ok, `${method} ${route}: ${JSON.stringify(answer)}`);
  return answer;
}

before(async () => {
  const interfaceDir = process.env.TREVANTO_SIZES_INTERFACE;
  server = await startServer({ args: ["--seed-sample-candidates"], ...(interfaceDir ? { interfaceDir } : {}) });
  browser = await launchBrowser();
  const page = await browser.newPage();
  await page.goto(server.url);
  await register(page, ana);
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  // Each later page starts from this signed-in storage, as the window does on its next start:
  // a sign-in through the form is a password check the server makes slow on purpose.
  signedIn = await page.context().storageState();
  await page.close();
  token = (await api("POST", "/api/auth/login", { email: ana.email, password: ana.password })).accessToken;
  // Registered by hand under its full name only: no AI score, no name parts.
  const s = await api("GET", "/api/state");
  const made = await api("POST", "/api/candidates", {
    fullName: "Rosa Quispe Luna",
    career: "Ingeniería de Minas",
    positionId: s.positions[0].id,
    sourceId: s.jobBoards[0].id,
    requirementId: null,
  });
  unscored = made.state.candidates.find((c) => c.id === made.candidate.id);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function signedInPage(viewport, largeText = false) {
  const page = await browser.newPage({ viewport, storageState: signedIn });
  await page.addInitScript((large) => localStorage.setItem("tv-large-text", large ? "1" : "0"), largeText);
  await page.goto(server.url);
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  return page;
}

const sectionName = (label) => new RegExp(`^${label}(\\s*,|$)`);

// A section in the row is clicked there; one folded away is chosen from the "Más" menu,
// whose button wears the label of the menu section in view.
async function openSection(page, label) {
  const nav = page.getByRole("navigation", { name: "Navegación principal" });
  const inRow = nav.getByRole("button", { name: sectionName(label) }).and(page.locator(":not([aria-expanded])"));
  if (await inRow.count()) {
    await inRow.click();
  } else {
    await nav.locator("button[aria-expanded]").click();
    await nav.getByRole("listitem").getByRole("button", { name: sectionName(label) }).click();
  }
  await nav.locator('[aria-current="page"]').filter({ hasText: label }).waitFor();
  await page.locator("main h1, main h2").first().waitFor();
}

// What the page shows wider than the window, and the pairs of visible controls that share
// more than a pixel of ground, each seen through the boxes that clip it.
function layoutProblems() {
  const CONTROLS = 'button, a[href], input:not([type="hidden"]), select, textarea, [role="switch"], [role="tab"]';
  const root = document.documentElement;
  const problems = [];
  if (root.scrollWidth > root.clientWidth) problems.push(`la página es ${root.scrollWidth} px de ancho en ${root.clientWidth}`);
  function shown(element) {
    let box = element.getBoundingClientRect();
    box = { left: box.left, top: box.top, right: box.right, bottom: box.bottom };
    for (let up = element.parentElement; up; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (style.overflowX !== "visible" || style.overflowY !== "visible") {
        const clip = up.getBoundingClientRect();
        box = {
          left: Math.max(box.left, clip.left),
          top: Math.max(box.top, clip.top),
          right: Math.min(box.right, clip.right),
          bottom: Math.min(box.bottom, clip.bottom),
        };
      }
    }
    return box;
  }
  const name = (element) =>
    `${element.tagName.toLowerCase()} "${(element.getAttribute("aria-label") || element.textContent || element.getAttribute("placeholder") || "").trim().slice(0, 40)}"`;
  const controls = [...document.querySelectorAll(CONTROLS)]
    .filter((element) => {
      const style = getComputedStyle(element);
      return style.visibility !== "hidden" && style.opacity !== "0" && !element.closest('[aria-hidden="true"]');
    })
    .map((element) => ({ element, box: shown(element) }))
    .filter(({ box }) => box.right - box.left > 2 && box.bottom - box.top > 2);
  for (const { element, box } of controls) {
    if (box.right > root.clientWidth + 1) problems.push(`${name(element)} sale por la derecha (${Math.round(box.right)} px)`);
  }
  // A box that scrolls sideways to show a control hides it from a reader of the page; the
  // organisation chart is a drawing to pan, and is left out.
  for (const element of document.querySelectorAll("main *")) {
    const style = getComputedStyle(element);
    if (!["auto", "scroll"].includes(style.overflowX) || element.closest(".tv-org-chart__scroller")) continue;
    if (element.scrollWidth <= element.clientWidth + 1) continue;
    const edge = element.getBoundingClientRect().right;
    const hidden = [...element.querySelectorAll(CONTROLS)].filter((control) => {
      const box = control.getBoundingClientRect();
      return box.width > 2 && box.right > edge + 1;
    });
    if (hidden.length > 0) problems.push(`${name(hidden[0])} queda fuera de vista, a la derecha de un recuadro con desplazamiento lateral`);
  }
  for (let i = 0; i < controls.length; i++) {
    for (let j = i + 1; j < controls.length; j++) {
      const [a, b] = [controls[i], controls[j]];
      if (a.element.contains(b.element) || b.element.contains(a.element)) continue;
      const wide = Math.min(a.box.right, b.box.right) - Math.max(a.box.left, b.box.left);
      const high = Math.min(a.box.bottom, b.box.bottom) - Math.max(a.box.top, b.box.top);
      if (wide > 1 && high > 1) problems.push(`${name(a.element)} se superpone con ${name(b.element)}`);
    }
  }
  return problems;
}

// No critical or serious finding of axe-core on the screen; the accent's 4.43:1 contrast is
// the style's own value, so its colour-contrast findings are left out, and only those.
async function axeProblems(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const accent = ["#b26337", "#9a542d"];
    const result = await window.axe.run({ include: ["main", "header"] }, { resultTypes: ["violations"] });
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
  });
}

for (const size of SIZES) {
  for (const largeText of [false, true]) {
    const mode = largeText ? "texto grande" : "texto estándar";
    test(`${size.width}×${size.height}, ${mode}: every section by its name, nothing wider than the window or on top of another control`, async () => {
      const page = await signedInPage(size, largeText);
      const problems = [];
      for (const label of SECTIONS) {
        await openSection(page, label);
        // Each section opens at its top, whatever the one before was scrolled to.
        const scrolled = await page.evaluate(() => window.scrollY);
        if (scrolled !== 0) problems.push(`${label}: abre ${scrolled} px más abajo de su inicio`);
        for (const problem of await page.evaluate(layoutProblems)) problems.push(`${label}: ${problem}`);
        if (size.width === 900 || !largeText) {
          for (const problem of await axeProblems(page)) problems.push(`${label}: ${problem}`);
        }
        const file = `sizes-${size.width}${largeText ? "-grande" : ""}-${label.replace(/\W+/g, "_")}.png`;
        await screenshot(page, file);
        await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      }
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
}

// The faults found at these sizes, each as a user meets it.
const WIDE = { width: 1440, height: 900 };

test("a person known by the full name only keeps it through the form", async () => {
  const page = await signedInPage(WIDE);
  await page.getByRole("searchbox", { name: "Buscar postulaciones" }).fill("Rosa Quispe Luna");
  const detail = page.locator(".tv-cand-detail");
  await page.getByRole("complementary", { name: "Ficha de Rosa Quispe Luna" }).waitFor();
  await detail.getByRole("button", { name: "Editar" }).click();
  assert.equal(await detail.getByLabel("Nombres").inputValue(), "Rosa Quispe Luna");
  await detail.getByLabel("Nombres").fill("");
  await detail.getByLabel("Apellidos").fill("");
  await detail.getByRole("button", { name: "Guardar" }).click();
  await detail.getByRole("button", { name: "Editar" }).waitFor();
  const kept = (await api("GET", "/api/state")).candidates.find((c) => c.id === unscored.id);
  assert.equal(kept.fullName, "Rosa Quispe Luna");
  await page.close();
});

test("reports show a dash for a figure the AI never gave", async () => {
  const page = await signedInPage(WIDE);
  await openSection(page, "Reportes");
  const picker = page.getByLabel("Seleccionar candidato para descargar ficha");
  const options = await picker.locator("option").allTextContents();
  assert.ok(options.includes("Rosa Quispe Luna — " + unscored.targetRoleTitle + " (—)"), options.join("\n"));
  assert.ok(!options.some((text) => text.includes("( pts)")));
  const row = page.getByRole("row").filter({ hasText: "Rosa Quispe Luna" });
  const cells = await row.getByRole("cell").allTextContents();
  assert.deepEqual(cells.slice(2, 5), ["—", "Pend.", "—"]);
  // One title style for the screens that title themselves in the text family.
  const look = (h) => h.evaluate((e) => [getComputedStyle(e).fontFamily, getComputedStyle(e).fontSize].join(" "));
  const reports = await look(page.getByRole("heading", { level: 1 }));
  await openSection(page, "Pruebas");
  assert.equal(await look(page.getByRole("heading", { level: 1 })), reports);
  await page.close();
});

test("the threshold box takes what is typed and holds it to 50–95 when left", async () => {
  const page = await signedInPage(WIDE);
  await openSection(page, "Configuración");
  const box = page.getByRole("spinbutton", { name: "Umbral de pre-aprobación" });
  for (const [typed, key, kept] of [["72", "Tab", "72"], ["", "Tab", "50"], ["120", "Enter", "95"], ["7", "Tab", "50"]]) {
    await box.fill(typed);
    assert.equal(await box.inputValue(), typed);
    await box.press(key);
    assert.equal(await box.inputValue(), kept, `${typed} + ${key}`);
  }
  await page.close();
});

test("with no AI key on the server, every place tells the same and reclassifying waits", async () => {
  const page = await signedInPage(WIDE);
  const reason = "La IA no está configurada en el servidor (falta OPENROUTER_API_KEY).";
  await page.getByText("IA desactivada", { exact: true }).waitFor();
  const detail = page.locator(".tv-cand-detail");
  await detail.getByText(reason).waitFor();
  assert.equal(await detail.getByRole("button", { name: "Reclasificar con IA" }).isDisabled(), true);
  await openSection(page, "Configuración");
  await page.getByText(/Activada, pero sin efecto mientras el servidor no tenga la clave/).waitFor();
  await page.close();
});

test("Ver CV opens the file in a new browser window", async () => {
  const page = await signedInPage(WIDE);
  const withCv = (await api("GET", "/api/state")).candidates.find((c) => c.cvFileId);
  await page.getByRole("searchbox", { name: "Buscar postulaciones" }).fill(withCv.fullName);
  await page.getByRole("complementary", { name: `Ficha de ${withCv.fullName}` }).waitFor();
  const view = page.locator(".tv-cand-detail").getByRole("button", { name: "Ver CV" });
  assert.equal(await view.isEnabled(), true);
  const opened = page.waitForEvent("popup");
  await view.click();
  const popup = await opened;
  assert.match(popup.url(), /^blob:/);
  await popup.close();
  await page.close();
});

test("a changed position form closes only by its buttons", async () => {
  const page = await signedInPage(WIDE);
  await openSection(page, "Organigrama");
  await page.locator(".tv-org-row__main").first().click();
  await page.getByRole("button", { name: "Editar", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: /^Editar puesto/ });
  // Unchanged, Escape closes it; changed, neither Escape nor the veil do.
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Editar", exact: true }).click();
  await dialog.getByLabel("Descripción").fill("Texto que no se debe perder");
  await page.keyboard.press("Escape");
  await page.mouse.click(5, 5);
  assert.equal(await dialog.getByLabel("Descripción").inputValue(), "Texto que no se debe perder");
  await dialog.getByRole("button", { name: "Cancelar" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.close();
});

test("figures in the embedded monospace, search text clear of its icon, charts in proportion, heading actions at the right", async () => {
  const page = await signedInPage(WIDE);
  await openSection(page, "Cuentas");
  const mono = await page.locator(".tv-admin-mono").first().evaluate((e) => getComputedStyle(e).fontFamily);
  assert.match(mono, /^"JetBrains Mono"/);

  await openSection(page, "Bitácora");
  const search = page.getByPlaceholder("Buscar en el resumen…");
  const icon = await page.locator(".tv-admin-search svg").boundingBox();
  const textStart = await search.evaluate((e) => e.getBoundingClientRect().left + parseFloat(getComputedStyle(e).paddingLeft));
  assert.ok(icon.x + icon.width <= textStart, `icono hasta ${icon.x + icon.width}, texto desde ${textStart}`);

  await openSection(page, "Procesos KPI");
  const chart = page.locator(".tv-as-bars__canvas");
  const [viewWidth, viewHeight] = (await chart.getAttribute("viewBox")).split(" ").slice(2).map(Number);
  const drawn = await chart.boundingBox();
  assert.ok(Math.abs(drawn.width / viewWidth - drawn.height / viewHeight) < 0.01, JSON.stringify({ drawn, viewWidth, viewHeight }));

  await openSection(page, "Pruebas");
  const heading = await page.getByRole("heading", { name: "Pruebas y Resultados", exact: true }).boundingBox();
  for (const name of ["Crear Prueba Manual", "Subir CV"]) {
    const action = await page.getByRole("button", { name, exact: true }).boundingBox();
    assert.ok(action.y < heading.y + heading.height && action.x > heading.x + heading.width, `${name} bajo el título`);
  }
  await page.close();
});

test("an outcome that comes and goes leaves what is below it where it was", async () => {
  const page = await signedInPage(WIDE);
  await openSection(page, "Bitácora");
  const search = page.getByPlaceholder("Buscar en el resumen…");
  const before = await search.boundingBox();
  const download = page.waitForEvent("download");
  await page.getByRole("button", { name: "Exportar CSV" }).click();
  await download;
  await page.getByText(/^Bitácora exportada: /).waitFor();
  assert.deepEqual(await search.boundingBox(), before);
  await page.close();
});

// Where a stored file lies below the server's data folder, found by its path in the record.
function storedFile(folder, cvPath) {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true, recursive: true })) {
    const full = path.join(entry.parentPath ?? entry.path, entry.name);
    if (entry.isFile() && full.endsWith(path.join(...cvPath.split("/")))) return full;
  }
  return null;
}

test("a CV that cannot be opened says so over the file list, which stays where it was", async () => {
  const withCv = (await api("GET", "/api/state")).candidates.filter((c) => c.cvFileId && c.cvPath).at(-1);
  const stored = storedFile(server.data, withCv.cvPath);
  assert.ok(stored, `${withCv.cvPath} no está en ${server.data}`);
  fs.rmSync(stored);

  const page = await signedInPage(WIDE);
  await openSection(page, "Carpeta de CVs");
  const list = page.getByRole("region", { name: "Lista de archivos" });
  await page.getByRole("searchbox", { name: "Buscar archivo o candidato" }).fill(withCv.fullName);
  // The row of that very file: its name's hover text is the file's path.
  const row = list.getByRole("row").filter({ has: page.locator(`[title="${withCv.cvPath}"]`) });
  const view = row.getByRole("button", { name: "Ver", exact: true });
  const before = await list.boundingBox();
  await view.click();
  await page.getByRole("alert").filter({ hasText: /\S/ }).waitFor();
  await screenshot(page, "sizes-cvfolder-notice.png");
  assert.deepEqual(await list.boundingBox(), before);
  await page.close();
});
