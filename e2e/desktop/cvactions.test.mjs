// An application's CV from the Candidates screen, through the real window and the real
// server: "Ver CV" hands a private copy to the computer's own program, "Descargar CV" writes
// it where the native save dialog says and tells where.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  api,
  build,
  bundled,
  click,
  desktopEnv,
  distinctColours,
  installRecorder,
  keys,
  makeHome,
  pixel,
  run,
  screenshot,
  settledWindow,
  startBundledServer,
  startProgram,
  stop,
  type,
  useXvfb,
  waitFor,
} from "./support.mjs";

useXvfb();


// A success notice in the window's bottom-right corner, by its green left edge (and its
// symbol): the size of that green, or null when none shows.
async function successNotice(file, g) {
  const corner = `420x260+${g.x + g.width - 420}+${g.y + g.height - 260}`;
  const { stdout } = await run("convert", [file, "-crop", corner, "+repage", "-fill", "black", "+opaque", "#1a8a5a", "-format", "%@", "info:"]);
  const [, w, h] = stdout.trim().match(/^(\d+)x(\d+)/) ?? [];
  return w >= 3 && w < 60 && h > 30 ? stdout.trim() : null;
}

test("the CV opens with the computer's program and is saved where the save dialog says", async (t) => {
  const home = makeHome("cvactions");
  const opened = installRecorder(home);
  const server = await startBundledServer(home, ["--seed-sample-candidates"]);
  if (!server) {
    t.skip("el puerto 8787 ya está en uso");
    return;
  }
  const window = { child: null };
  try {
    const person = { email: "rosa@minera.pe", password: "clave segura 4" };
    const { accessToken: token } = await api("POST", "/api/auth/register", null, {
      fullName: "Rosa Huamán",
      jobTitle: "Reclutadora",
      ...person,
    });
    // A PDF (the stand-in program's type) of someone whose plain-letter name picks out one row.
    const { candidates } = await api("GET", "/api/state", token);
    const chosen = candidates.find(
      (c) =>
        c.cvFileId && c.cvFileName.endsWith(".pdf") && /^[A-Za-z ]+$/.test(c.fullName) &&
        candidates.filter((o) => JSON.stringify(o).includes(c.fullName)).length === 1,
    );
    assert.ok(chosen, "the sample has a PDF CV with a name of its own");
    const response = await fetch(`${bundled}/api/cv-files/${chosen.cvFileId}/download`, {
      headers: { Authorization: `Bearer ${token}` },
    });
    assert.ok(response.ok);
    const original = Buffer.from(await response.arrayBuffer());
    assert.ok(original.subarray(0, 5).equals(Buffer.from("%PDF-")));

    window.child = startProgram(path.join(build, "trevanto"), [], desktopEnv(home));
    const g = await settledWindow();
    assert.ok(g, `no window: ${window.child.output}`);
    // Keys sent before the page is drawn would be lost; the e-mail field holds the focus.
    await waitFor("the sign-in screen", async () => (await distinctColours(await screenshot("desktop-cv-0.png"), g)) > 100, 30000);
    await type(person.email);
    await keys("Tab");
    await type(person.password);
    await keys("Return");
    // The copper "Informe Admin" button at the header's right end: the shell is up.
    await waitFor("the shell", async () =>
      (await pixel(await screenshot("desktop-cv-1.png"), g.x + g.width - 60, g.y + 31)) === "srgb(178,99,55)", 30000);

    // From the brand: six sections, "Informe Admin", the text size, "Cerrar sesión" and the
    // heading's three actions lie before the search box; after it, five filters, the list,
    // the one row listed and the file's three actions before "Ver CV".
    await click(g.x + 60, g.y + 32);
    await keys(...Array(13).fill("Tab"));
    await type(chosen.fullName);
    await keys(...Array(11).fill("Tab"), "space");

    const lines = await waitFor("the stand-in program", () =>
      {
      const text = fs.existsSync(opened) ? fs.readFileSync(opened, "utf8") : "";
      return text && text.split("\n").filter(Boolean);
    }, 30000);
    const copy = path.join(home, "runtime", "trevanto", chosen.cvFileName);
    assert.deepEqual(lines, [copy]);
    assert.ok(fs.readFileSync(copy).equals(original), "the opened copy differs from the server's CV");

    // "Descargar CV" comes next; the GTK save dialog takes a whole path in its name field.
    const target = path.join(home, "guardados", "copia del CV.pdf");
    fs.mkdirSync(path.dirname(target));
    assert.equal(await successNotice(await screenshot("desktop-cv-opened.png"), g), null);
    await keys("Tab", "space");
    // Keys go where X puts the focus: on the dialog, once it is on the screen.
    const x = { env: { DISPLAY: desktopEnv(home).DISPLAY } };
    const [dialog] = await waitFor("the save dialog", () =>
      run("xdotool", ["search", "--onlyvisible", "--name", "^Guardar$"], x).then(({ stdout }) => stdout.split("\n").filter(Boolean), () => null), 30000);
    await run("xdotool", ["windowfocus", "--sync", dialog], x);
    await keys("ctrl+a");
    await type(target);
    await keys("Return");
    const saved = await waitFor("the saved file", () =>
      fs.existsSync(target) && fs.statSync(target).size === original.length && fs.readFileSync(target), 30000);
    assert.ok(saved.equals(original), "the saved file differs from the server's CV");
    await waitFor("the notice «Guardado en …»", async () => successNotice(await screenshot("desktop-cv-saved.png"), g), 15000);
  } finally {
    if (window.child) await stop(window.child);
    await stop(server);
  }
});
