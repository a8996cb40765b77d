// The CV folder synchronisation at start, through the real window and the real server.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makeHome, openWindow, startServer, useXvfb, writeStore } from "./support.mjs";

useXvfb();

let detailShown = 0;

// One start of the window: it synchronises once the shell holds its first snapshot, and the
// summary it keeps (read by the page itself) is the run's record. "Ver detalle" on the
// run's notice opens the results dialog; the notice lives six seconds, which a loaded
// machine may spend before the click lands, so each run tries and one of them must succeed.
async function startAndSync(home, server, shot) {
  const startedAt = new Date().toISOString();
  const window = await openWindow(home, server.url);
  try {
    const summary = await window.waitForLocalStorage("trevanto.lastSyncSummary", (text) => {
      const value = JSON.parse(text);
      return value.finishedAt > startedAt && value;
    });
    const opened = await window.click("button", "Ver detalle", { timeoutMs: 6000 }).then(() => true, () => false);
    const dialog = opened && (await window.role("dialog", "Resultado de la sincronización", { timeoutMs: 10000 }).catch(() => null));
    await window.screenshot(shot);
    if (dialog) {
      detailShown++;
      await window.click("button", "Cerrar", { within: dialog, first: true });
      await window.gone("role", "dialog", "Resultado de la sincronización");
    }
    return summary;
  } finally {
    await window.close();
  }
}

test("CVs dropped into the folder tree reach the server once per position", async () => {
  const home = makeHome("sync");
  const server = await startServer(home);
  const api = server.api;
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

    const first = await startAndSync(home, server, "desktop-sync-1.png");
    assert.equal(first.uploaded, 3, JSON.stringify(first, null, 2));
    assert.equal(first.duplicates, 1, "the second copy in the same position");
    assert.equal(first.errors.length, 0);
    assert.deepEqual(first.unmatchedFolders.map((f) => f.folder ?? f.name ?? f).length, 2);
    assert.deepEqual(first.skipped.map((s) => s.reason).sort(), ["estructura", "formato", "tamaño"]);

    const afterFirst = await api("GET", "/api/state", token);
    // Of the two copies in the first position, whichever the walk met first is the one kept.
    const held = afterFirst.candidates.map((c) => `${c.positionId}:${c.cvFileName.replace("ana copia", "ana")}`);
    assert.deepEqual(held.sort(), [`${p1.id}:ana.pdf`, `${p1.id}:beto.txt`, `${p2.id}:ana.pdf`].sort());

    const second = await startAndSync(home, server, "desktop-sync-2.png");
    assert.equal(second.uploaded, 0);
    assert.equal(second.duplicates, 4, "three held by the server, one repeated in the scan");

    // A CV deleted on the server is not brought back, and the run says so.
    const beto = afterFirst.candidates.find((c) => c.cvFileName === "beto.txt");
    await api("DELETE", `/api/cv-files/${beto.cvFileId}`, token);
    const third = await startAndSync(home, server, "desktop-sync-3.png");
    assert.ok(detailShown > 0, "Ver detalle did not open the results dialog");
    assert.equal(third.uploaded, 0);
    assert.equal(third.deletedBefore, 1);
    assert.deepEqual(third.deletedBeforeFiles.map((f) => path.basename(f.path ?? "")), ["beto.txt"]);
    assert.equal((await api("GET", "/api/state", token)).candidates.length, 2);
  } finally {
    await server.stop();
  }
});
