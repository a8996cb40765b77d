// Shared by the package suites: the two Debian packages built once per run, unpacked into a
// scratch root, and a throw-away certificate authority with the server certificates it signs.
import { execFile } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

export const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
export const source = path.resolve(here, "../..");
export const build = process.env.TREVANTO_BUILD ?? path.join(source, "build");

// The two packages of this build: CTest's package_build makes them before the suites run; a
// suite run by hand makes them when they are missing.
export async function packages() {
  const out = path.join(build, "package");
  const version = fs.readFileSync(path.join(source, "CMakeLists.txt"), "utf8").match(/project\(trevanto VERSION ([0-9.]+)/)[1];
  const arch = (await run("dpkg", ["--print-architecture"])).stdout.trim();
  const names = {
    desktop: path.join(out, `trevanto_${version}_${arch}.deb`),
    server: path.join(out, `trevanto-server_${version}_${arch}.deb`),
  };
  if (!fs.existsSync(names.desktop) || !fs.existsSync(names.server)) {
    await run(path.join(source, "scripts", "package.sh"), [build], { maxBuffer: 1 << 24 });
  }
  return names;
}

// A started server program whose output is kept; answers once it says where it listens, or
// fails with what it said when it ends before that.
export async function listening(child) {
  child.output = "";
  child.stdout.on("data", (d) => (child.output += d));
  child.stderr.on("data", (d) => (child.output += d));
  child.exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  const up = await Promise.race([
    (async () => {
      while (!child.output.includes("servidor en")) await new Promise((r) => setTimeout(r, 50));
      return true;
    })(),
    child.exited.then(() => false),
  ]);
  if (!up) throw new Error(`the server did not start: ${child.output}`);
  return child;
}

export function scratch(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `trevanto-${name}-`));
}

// A package's files under `root`, as dpkg would put them on a system.
export async function unpack(deb, root) {
  await run("dpkg-deb", ["-x", deb, root]);
  return root;
}

export async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

const openssl = (args, cwd) => run("openssl", args, { cwd });

// A certificate authority of the test's own, and `issue(name)` for a server certificate it
// signs for localhost and 127.0.0.1 (a new serial each time).
export async function testAuthority(dir) {
  fs.mkdirSync(dir, { recursive: true });
  await openssl(["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Trevanto test CA",
    "-keyout", "ca.key", "-out", "ca.pem",
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"], dir);
  const ca = fs.readFileSync(path.join(dir, "ca.pem"), "utf8");
  let serial = 0;
  async function issue(name) {
    serial += 1;
    await openssl(["req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", `${name}.key`, "-out", `${name}.csr`], dir);
    fs.writeFileSync(path.join(dir, `${name}.ext`),
      "subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n");
    await openssl(["x509", "-req", "-in", `${name}.csr`, "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", String(1000 + serial),
      "-days", "2", "-extfile", `${name}.ext`, "-out", `${name}.crt`], dir);
    fs.chmodSync(path.join(dir, `${name}.key`), 0o600);
    return { cert: path.join(dir, `${name}.crt`), key: path.join(dir, `${name}.key`), serial: 1000 + serial };
  }
  return { ca, caFile: path.join(dir, "ca.pem"), issue };
}

// The packaged configuration file with the given lines set, as an administrator edits it.
export function configure(packagedRoot, file, settings) {
  let text = fs.readFileSync(path.join(packagedRoot, "etc/trevanto-server/trevanto-server.conf"), "utf8");
  for (const [name, value] of Object.entries(settings)) {
    const line = new RegExp(`^#?${name}=.*$`, "m");
    text = line.test(text) ? text.replace(line, `${name}=${value}`) : `${text}\n${name}=${value}\n`;
  }
  fs.writeFileSync(file, text, { mode: 0o640 });
  return file;
}
