// The server package installed for real: apt installs it into a fresh minimal Debian (made by
// debootstrap from this machine's own package source), its maintainer scripts make the service
// user and guard the configuration, and the README's set-up and restore commands are run there
// as written. systemd does not run here: the unit's own command line is run as the unit's user.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { freePort, listening, packages, run, scratch, testAuthority } from "./support.mjs";

// The minimal system is made once per machine (a few minutes of downloads, the same for every
// clone) and copied for each run; TREVANTO_DEBIAN_MINIMAL names another place for it.
const minimal =
  process.env.TREVANTO_DEBIAN_MINIMAL ??
  path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), ".cache"), "trevanto", "debian-minimal-bookworm");
let work, root, debs, authority;

function mirror() {
  const sources = fs.readFileSync("/etc/apt/sources.list.d/debian.sources", "utf8");
  return sources.match(/^URIs:\s*(\S+)/m)[1];
}

// A shell script run as root inside the installed system, with /proc and /dev of its own
// mount namespace, so nothing stays mounted after it.
function inRoot(script, { background = false } = {}) {
  const outer = 'mount --bind /proc "$0/proc" && mount --bind /dev "$0/dev" && exec chroot "$0" sh -ec "$1"';
  const args = ["--mount", "--propagation", "private", "--", "sh", "-c", outer, root, script];
  if (background) return spawn("unshare", args, { stdio: ["ignore", "pipe", "pipe"] });
  return run("unshare", args, { maxBuffer: 1 << 24 }).catch((error) => assert.fail(`${script}\n${error.stdout}${error.stderr}`));
}

before(async () => {
  debs = await packages();
  if (!fs.existsSync(path.join(minimal, ".made"))) {
    // Made beside its place and moved in whole, so a run stopped half-way or a second clone
    // testing at the same time never finds half a system there.
    fs.mkdirSync(path.dirname(minimal), { recursive: true });
    const making = fs.mkdtempSync(`${minimal}.making-`);
    // It becomes the system's root folder, which every user must be able to enter.
    fs.chmodSync(making, 0o755);
    await run("debootstrap", ["--variant=minbase", "bookworm", making, mirror()], { maxBuffer: 1 << 26 });
    fs.writeFileSync(path.join(making, ".made"), "");
    if (fs.existsSync(path.join(minimal, ".made"))) {
      // Another run moved its own in meanwhile: that one serves.
      fs.rmSync(making, { recursive: true, force: true });
    } else {
      fs.rmSync(minimal, { recursive: true, force: true });
      fs.renameSync(making, minimal);
    }
  }
  work = scratch("package-install");
  root = path.join(work, "root");
  await run("cp", ["-a", minimal, root]);
  fs.copyFileSync("/etc/apt/sources.list.d/debian.sources", path.join(root, "etc/apt/sources.list.d/debian.sources"));
  fs.rmSync(path.join(root, "etc/apt/sources.list"), { force: true });
  fs.copyFileSync(debs.server, path.join(root, "root", path.basename(debs.server)));
  authority = await testAuthority(path.join(root, "root"));
  await authority.issue("servidor");
});

after(() => fs.rmSync(work, { recursive: true, force: true }));

function health(port) {
  return new Promise((resolve, reject) => {
    https
      .get({ host: "localhost", port, path: "/api/health", ca: authority.ca }, (response) => {
        let text = "";
        response.on("data", (c) => (text += c));
        response.on("end", () => resolve({ status: response.statusCode, body: text }));
      })
      .on("error", reject);
  });
}

// The unit's ExecStart, as the unit's user, the state folder made as StateDirectory makes it.
async function startService() {
  const unit = fs.readFileSync(path.join(root, "lib/systemd/system/trevanto-server.service"), "utf8");
  const execStart = unit.match(/^ExecStart=(.*)$/m)[1];
  const user = unit.match(/^User=(.*)$/m)[1];
  await inRoot(`install -d -m 700 -o ${user} -g ${user} /var/lib/trevanto-server`);
  return listening(inRoot(`cd / && exec setpriv --reuid=${user} --regid=${user} --init-groups ${execStart}`, { background: true }));
}

async function stopService(child) {
  child.kill("SIGTERM");
  await child.exited;
}

test("apt installs the server, which runs as its own user over HTTPS as the README sets it up", async () => {
  const deb = path.basename(debs.server);
  await inRoot(`cd /root && apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt install -y -qq --no-install-recommends ./${deb}`);

  // What the maintainer scripts did: the user, the guarded configuration, the enabled units.
  const { stdout: account } = await inRoot("getent passwd trevanto-server");
  assert.match(account, /^trevanto-server:x:\d+:\d+:[^:]*:\/var\/lib\/trevanto-server:\/usr\/sbin\/nologin$/m);
  const { stdout: conf } = await inRoot("stat -c '%U:%G %a' /etc/trevanto-server/trevanto-server.conf");
  assert.equal(conf.trim(), "root:trevanto-server 640");
  for (const link of ["multi-user.target.wants/trevanto-server.service", "timers.target.wants/trevanto-server-backup.timer"]) {
    // Links to the system's own unit paths, so looked at, not followed.
    assert.ok(fs.lstatSync(path.join(root, "etc/systemd/system", link), { throwIfNoEntry: false })?.isSymbolicLink(), link);
  }

  // The README's set-up, word for word but for sudo: the certificate and key in place, then
  // the configuration edited.
  const port = await freePort();
  await inRoot(
    [
      "cd /root",
      "install -d -m 750 -g trevanto-server /etc/trevanto-server/tls",
      "install -m 644 servidor.crt /etc/trevanto-server/tls/servidor.crt",
      "install -m 640 -g trevanto-server servidor.key /etc/trevanto-server/tls/servidor.key",
      `sed -i -e 's|^TREVANTO_LISTEN=.*|TREVANTO_LISTEN=127.0.0.1:${port}|' ` +
        "-e 's|^#TREVANTO_TLS_CERT=|TREVANTO_TLS_CERT=|' -e 's|^#TREVANTO_TLS_KEY=|TREVANTO_TLS_KEY=|' " +
        "/etc/trevanto-server/trevanto-server.conf",
    ].join(" && "),
  );
  let service = await startService();
  let backup;
  try {
    assert.equal((await health(port)).status, 200);
    // The nightly job as its unit runs it.
    await inRoot("STATE_DIRECTORY=/var/lib/trevanto-server setpriv --reuid=trevanto-server --regid=trevanto-server --init-groups /usr/lib/trevanto-server/nightly-backup");
    backup = fs.readdirSync(path.join(root, "var/lib/trevanto-server/backups")).find((n) => n.endsWith(".zip"));
    assert.ok(backup, "the nightly backup");
  } finally {
    await stopService(service);
  }

  // The README's restore, with the service stopped.
  await inRoot(
    [
      `trevanto-server restore --data /var/lib/trevanto-server.restaurada /var/lib/trevanto-server/backups/${backup}`,
      "mv /var/lib/trevanto-server /var/lib/trevanto-server.anterior",
      "mv /var/lib/trevanto-server.restaurada /var/lib/trevanto-server",
      "chown -R trevanto-server:trevanto-server /var/lib/trevanto-server",
    ].join(" && "),
  );
  service = await startService();
  try {
    const answer = await health(port);
    assert.equal(answer.status, 200);
    assert.equal(JSON.parse(answer.body).database, "ok");
  } finally {
    await stopService(service);
  }
});
