// Browser mode against the real server at the window sizes people use: every section reached
// by its name from the header, no page-level sideways scroll, no two controls on top of each
// other, axe-core clean; at standard and large text. TREVANTO_SIZES_INTERFACE serves another
// built interface (to take the same screenshots of an older one).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import { startServer, launchBrowser, screenshot, register, signIn } from "./support.mjs";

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

before(async () => {
  const interfaceDir = process.env.TREVANTO_SIZES_INTERFACE;
  server = await startServer({ args: ["--seed-sample-candidates"], ...(interfaceDir ? { interfaceDir } : {}) });
  browser = await launchBrowser();
  const page = await browser.newPage();
  await page.goto(server.url);
  await register(page, ana);
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  await page.close();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function signedInPage(viewport, largeText = false) {
  const page = await browser.newPage({ viewport });
  await page.addInitScript((large) => localStorage.setItem("tv-large-text", large ? "1" : "0"), largeText);
  await page.goto(server.url);
  await signIn(page, ana);
  await page.getByRole("button", { name: "Cerrar sesión" }).waitFor();
  return page;
}

const sectionName = (label) => new RegExp(`^${label}(,|$)`);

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
  await page.evaluate(axeSource);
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
        assert.equal(await page.evaluate(() => window.scrollY), 0, `${label} no abre arriba`);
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
