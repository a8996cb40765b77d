// The CV folder screen's local-folder actions through the real window and the real server:
// the local tree made for the company, a CV dropped into it synchronised on demand, and a
// CV deleted on the server kept out until it is let back in.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { makeHome, openWindow, startServer, useXvfb, writeStore } from "./support.mjs";

useXvfb();

// Every folder under `root`, as "position/source" paths.
function foldersUnder(root) {
  if (!fs.existsSync(root)) return [];
  return fs.readdirSync(root).flatMap((p) => [p, ...fs.readdirSync(path.join(root, p)).map((s) => `${p}/${s}`)]).sort();
}

test("the local tree is made for the company and kept in step with the server from the screen", async () => {
  const home = makeHome("cvfolder");
  const server = await startServer(home);
  const api = server.api;
  let window;
  try {
    const { accessToken: token } = await api("POST", "/api/auth/register", null, {
      fullName: "Rosa Huamán",
      email: "rosa@minera.pe",
      password: "clave segura 3",
      jobTitle: "Reclutadora",
    });
    const state = await api("GET", "/api/state", token);
    const open = state.positions.filter((p) => p.openRequirementsCount > 0);
    const active = state.jobBoards.filter((s) => s.active);
    assert.ok(open.length > 0 && active.length > 0, "the demonstration company has open positions");
    const expected = open.flatMap((p) => [p.folderName, ...active.map((s) => `${p.folderName}/${s.folderName}`)]).sort();

    // A folder that does not exist yet: the creation makes it.
    const root = path.join(home, "CVs nuevos");
    writeStore(home, "config.json", { cvFolder: root, syncOnOpen: false });
    writeStore(home, "session.json", { token });
    window = await openWindow(home, server.url);
    await window.openSection("Carpeta de CVs");

    const done = (count) => `Estructura lista en ${root}: ${count} carpeta${count === 1 ? "" : "s"} nueva${count === 1 ? "" : "s"} (${open.length} puestos × ${active.length} fuentes).`;
    await window.click("button", "Crear estructura local");
    await window.text(done(expected.length));
    assert.deepEqual(foldersUnder(root), expected);

    // Pressed again: nothing more is made, and the notice says so.
    await window.click("button", "Crear estructura local");
    await window.text(done(0));
    assert.deepEqual(foldersUnder(root), expected);

    const [position] = open;
    const [source] = active;
    const cv = path.join(root, position.folderName, source.folderName, "Elena Vargas.txt");
    fs.writeFileSync(cv, "Elena Vargas Pinto\nelena@correo.pe\nSupervisora de mina, 8 años.\n");

    // "Sincronizar ahora" shows its results dialog; the run's record is what the page kept.
    const syncNow = async (shot) => {
      const startedAt = new Date().toISOString();
      await window.click("button", "Sincronizar ahora");
      const dialog = await window.role("dialog", "Resultado de la sincronización");
      const summary = await window.waitForLocalStorage("trevanto.lastSyncSummary", (text) => {
        const value = JSON.parse(text);
        return value.finishedAt > startedAt && value;
      });
      if (shot) await window.screenshot(shot);
      await window.click("button", "Cerrar", { within: dialog, first: true });
      await window.gone("role", "dialog", "Resultado de la sincronización");
      return summary;
    };

    const first = await syncNow("desktop-carpeta-sync.png");
    assert.equal(first.origin, "sync_local");
    assert.equal(first.root, root);
    assert.equal(first.scanned, 1);
    assert.equal(first.uploaded, 1, JSON.stringify(first));
    const held = (await api("GET", "/api/state", token)).candidates.find((c) => c.cvFileName === "Elena Vargas.txt");
    assert.equal(held?.positionId, position.id);
    assert.equal(held?.cvOrigin, "sync_local");
    await window.text(/Elena Vargas/);
    await window.screenshot("desktop-carpeta.png");

    await api("DELETE", `/api/cv-files/${held.cvFileId}`, token);
    const second = await syncNow();
    assert.equal(second.uploaded, 0);
    assert.equal(second.deletedBefore, 1);

    const [block] = (await api("GET", "/api/state", token)).blockedCvFiles;
    await api("DELETE", `/api/cv-files/blocked/${block.id}`, token);
    const third = await syncNow();
    assert.equal(third.uploaded, 1);
    assert.equal((await api("GET", "/api/state", token)).candidates.filter((c) => c.cvFileName === "Elena Vargas.txt").length, 1);
  } finally {
    await window?.close();
    await server.stop();
  }
});
