// The CV folder synchronisation at start, through the real window and the real server.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  api,
  bundled,
  desktopEnv,
  distinctColours,
  keys,
  pixel,
  run,
  makeHome,
  readLocalStorage,
  screenshot,
  settledWindow,
  sleep,
  startBundledServer,
  startProgram,
  useXvfb,
  stop,
  build,
  waitFor,
  writeStore,
} from "./support.mjs";

useXvfb();


// One start of the window: it synchronises once the shell holds its first snapshot, and the
// summary it keeps is the run's record.
async function startAndSync(home, name, whileOpen = async () => {}) {
  const window = startProgram(path.join(build, "trevanto"), [], desktopEnv(home));
  try {
    const g = await settledWindow();
    if (!g) {
      const { stdout } = await run("ps", ["-eo", "pid,ppid,stat,etime,args", "--forest"]);
      assert.fail(`no window; it said: ${window.output}\n${stdout.split("\n").filter((l) => /trevanto|WebKit|Xvfb|dbus/.test(l)).join("\n")}`);
    }
    const summary = await waitFor(
      "the sync summary",
      async () => {
        const value = await readLocalStorage(home, "trevanto.lastSyncSummary");
        return value && JSON.parse(value).finishedAt > startedAt && JSON.parse(value);
      },
      60000,
    );
    // The toast lives six seconds: act on it first, then record the screen.
    await whileOpen(g);
    // A fresh web view may finish the run before its first paint.
    await waitFor("the page", async () => (await distinctColours(await screenshot(name), g)) > 100, 15000);
    return summary;
  } finally {
    await stop(window);
  }
}
let startedAt;

test("CVs dropped into the folder tree reach the server once per position", async (t) => {
  const home = makeHome("sync");
  const server = await startBundledServer(home);
  if (!server) {
    t.skip("el puerto 8787 ya está en uso");
    return;
  }
  try {
    const { accessToken: token } = await api("POST", "/api/auth/register", null, {
      fullName: "Rosa Huamán",
      email: "rosa@minera.pe",
      password: "clave segura 3",
      jobTitle: "Reclutadora",
    });
    const state = await api("GET", "/api/state", token);
    const [p1, p2] = state.positions;
    const [s1, s2] = state.jobBoards;

    const root = path.join(home, "CVs");
    const put = (relative, content) => {
      fs.mkdirSync(path.dirname(path.join(root, relative)), { recursive: true });
      fs.writeFileSync(path.join(root, relative), content);
    };
    const ana = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
    put(`${p1.folderName}/${s1.folderName}/ana.pdf`, ana);
    put(`${p1.folderName}/${s1.folderName}/beto.txt`, "Beto Quispe Mamani\nbeto@correo.pe\n");
    put(`${p1.folderName}/${s2.folderName}/ana copia.pdf`, ana); // same position: once
    put(`${p2.folderName}/${s1.folderName}/ana.pdf`, ana); // another position: again
    put(`Puesto que no existe/${s1.folderName}/x.txt`, "x");
    put(`${p1.folderName}/Fuente rara/y.txt`, "y");
    put(`${p1.folderName}/suelto.pdf`, ana);
    put(`${p1.folderName}/${s1.folderName}/notas.xlsx`, "x");
    fs.writeFileSync(path.join(root, p1.folderName, s1.folderName, "grande.pdf"), "");
    fs.truncateSync(path.join(root, p1.folderName, s1.folderName, "grande.pdf"), 15 * 1024 * 1024 + 1);

    writeStore(home, "config.json", { cvFolder: root, syncOnOpen: true });
    writeStore(home, "session.json", { token });

    startedAt = new Date().toISOString();
    // The toast lives six seconds, which a loaded machine may spend before the keys land;
    // every run offers "Ver detalle" again, so each one tries until one has opened it.
    let detailShown = false;
    const openDetail = async (g) => {
      if (detailShown) return;
      // "Ver detalle" is the toast's first control, the last two of the page in tab order.
      await keys("shift+Tab", "shift+Tab", "space");
      // The dialog's veil darkens the page around it.
      const veiled = async () => {
        const shot = await screenshot("desktop-sync-detail.png");
        return (await pixel(shot, g.x + 40, g.y + g.height - 40)) !== "srgb(247,247,248)";
      };
      for (let attempt = 0; attempt < 4 && !(detailShown = await veiled()); attempt++) {
        await keys("space");
        await sleep(300);
      }
    };
    const first = await startAndSync(home, "desktop-sync-1.png", openDetail);
    assert.equal(first.uploaded, 3, JSON.stringify(first, null, 2));
    assert.equal(first.duplicates, 1, "the second copy in the same position");
    assert.equal(first.errors.length, 0);
    assert.deepEqual(first.unmatchedFolders.map((f) => f.folder ?? f.name ?? f).length, 2);
    assert.deepEqual(first.skipped.map((s) => s.reason).sort(), ["estructura", "formato", "tamaño"]);

    const afterFirst = await api("GET", "/api/state", token);
    // Of the two copies in the first position, whichever the walk met first is the one kept.
    const held = afterFirst.candidates.map((c) => `${c.positionId}:${c.cvFileName.replace("ana copia", "ana")}`);
    assert.deepEqual(held.sort(), [`${p1.id}:ana.pdf`, `${p1.id}:beto.txt`, `${p2.id}:ana.pdf`].sort());

    startedAt = new Date().toISOString();
    const second = await startAndSync(home, "desktop-sync-2.png", openDetail);
    assert.equal(second.uploaded, 0);
    assert.equal(second.duplicates, 4, "three held by the server, one repeated in the scan");

    // A CV deleted on the server is not brought back, and the run says so.
    const beto = afterFirst.candidates.find((c) => c.cvFileName === "beto.txt");
    await api("DELETE", `/api/cv-files/${beto.cvFileId}`, token);
    startedAt = new Date().toISOString();
    const third = await startAndSync(home, "desktop-sync-3.png", openDetail);
    assert.ok(detailShown, "Ver detalle did not open the results dialog");
    assert.equal(third.uploaded, 0);
    assert.equal(third.deletedBefore, 1);
    assert.deepEqual(third.deletedBeforeFiles.map((f) => path.basename(f.path ?? "")), ["beto.txt"]);
    assert.equal((await api("GET", "/api/state", token)).candidates.length, 2);
  } finally {
    await stop(server);
  }
});
