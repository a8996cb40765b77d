// The CV folder screen's local-folder actions through the real window and the real server:
// the local tree made for the company, a CV dropped into it synchronised on demand, and a
// CV deleted on the server kept out until it is let back in.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  api,
  build,
  bundled,
  desktopEnv,
  distinctColours,
  keys,
  makeHome,
  pixel,
  pressCvFolderAction,
  readLocalStorage,
  run,
  screenshot,
  settledWindow,
  sleep,
  startBundledServer,
  stillScreen,
  startProgram,
  stop,
  useXvfb,
  waitFor,
  writeStore,
} from "./support.mjs";

useXvfb();


// Every folder under `root`, as "position/source" paths.
function foldersUnder(root) {
  if (!fs.existsSync(root)) return [];
  return fs.readdirSync(root).flatMap((p) => [p, ...fs.readdirSync(path.join(root, p)).map((s) => `${p}/${s}`)]).sort();
}

// The success notice (its background colour) in a screenshot of the window: the digest of
// its pixels, which changes with its text; null when none shows.
async function successNotice(file, g) {
  const window = ["-crop", `${g.width}x${g.height}+${g.x}+${g.y}`, "+repage"];
  const { stdout: box } = await run("convert", [file, ...window, "-fill", "black", "+opaque", "#ecfdf5", "-format", "%@", "info:"]);
  const [, w, h] = box.trim().match(/^(\d+)x(\d+)/) ?? [];
  if (!(w > 600 && h > 20)) return null;
  const { stdout } = await run("convert", [file, ...window, "-crop", box.trim(), "+repage", "-format", "%#", "info:"]);
  return stdout.trim();
}

// The window's frames lag behind the page on a busy machine: look until `check` holds.
function onScreen(what, name, g, check) {
  return waitFor(what, async () => check(await screenshot(name), g), 15000);
}

test("the local tree is made for the company and kept in step with the server from the screen", async (t) => {
  const home = makeHome("cvfolder");
  const server = await startBundledServer(home);
  if (!server) {
    t.skip("el puerto 8787 ya está en uso");
    return;
  }
  const window = { child: null };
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
    window.child = startProgram(path.join(build, "trevanto"), [], desktopEnv(home));
    const g = await settledWindow();
    assert.ok(g, `no window: ${window.child.output}`);
    await waitFor("the page", async () => (await distinctColours(await screenshot("desktop-cvfolder-0.png"), g)) > 100, 30000);
    await stillScreen("desktop-cvfolder-0.png", g);

    const press = (action) => pressCvFolderAction(g, action);
    await press("create");
    await waitFor("the local tree", () => foldersUnder(root).length === expected.length, 15000);
    assert.deepEqual(foldersUnder(root), expected);
    const created = await onScreen("the success notice", "desktop-cvfolder-created.png", g, successNotice);

    // Pressed again (the focus stays on the button): nothing more is made, and the notice
    // says so in other words (0 instead of the count).
    await keys("space");
    await onScreen("the second notice", "desktop-cvfolder-created-again.png", g, async (file) => {
      const notice = await successNotice(file, g);
      return notice && notice !== created;
    });
    assert.deepEqual(foldersUnder(root), expected);

    const [position] = open;
    const [source] = active;
    const cv = path.join(root, position.folderName, source.folderName, "Elena Vargas.txt");
    fs.writeFileSync(cv, "Elena Vargas Pinto\nelena@correo.pe\nSupervisora de mina, 8 años.\n");

    let startedAt = new Date().toISOString();
    const syncNow = async (shot) => {
      await press("sync");
      const summary = await waitFor("the run's summary", async () => {
        const text = await readLocalStorage(home, "trevanto.lastSyncSummary");
        const value = text && JSON.parse(text);
        return value && value.finishedAt > startedAt && value;
      }, 30000);
      // The results dialog's veil darkens the page around it.
      await onScreen(`${shot}: the results dialog`, shot, g,
        async (file) => (await pixel(file, g.x + 20, g.y + g.height - 20)) !== "srgb(247,247,248)");
      await keys("Escape");
      startedAt = new Date().toISOString();
      return summary;
    };

    const first = await syncNow("desktop-cvfolder-sync.png");
    assert.equal(first.origin, "sync_local");
    assert.equal(first.root, root);
    assert.equal(first.scanned, 1);
    assert.equal(first.uploaded, 1, JSON.stringify(first));
    const held = (await api("GET", "/api/state", token)).candidates.find((c) => c.cvFileName === "Elena Vargas.txt");
    assert.equal(held?.positionId, position.id);
    assert.equal(held?.cvOrigin, "sync_local");
    await sleep(500);
    await screenshot("desktop-cvfolder-tree.png");

    await api("DELETE", `/api/cv-files/${held.cvFileId}`, token);
    const second = await syncNow("desktop-cvfolder-sync-deleted.png");
    assert.equal(second.uploaded, 0);
    assert.equal(second.deletedBefore, 1);

    const [block] = (await api("GET", "/api/state", token)).blockedCvFiles;
    await api("DELETE", `/api/cv-files/blocked/${block.id}`, token);
    const third = await syncNow("desktop-cvfolder-sync-again.png");
    assert.equal(third.uploaded, 1);
    assert.equal((await api("GET", "/api/state", token)).candidates.filter((c) => c.cvFileName === "Elena Vargas.txt").length, 1);
  } finally {
    if (window.child) await stop(window.child);
    await stop(server);
  }
});
