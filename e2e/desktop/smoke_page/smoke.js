// Calls every host command through the real bridge and writes what it saw to
// {dir}/out/results.json, where the test reads it. {dir} comes in the page address.
const dir = new URLSearchParams(location.search).get("dir");
const only = new URLSearchParams(location.search).get("only");
const bridge = window.__TREVANTO_BRIDGE__;
const results = [];
let violations = 0;
const blocked = [];
document.addEventListener("securitypolicyviolation", (event) => {
  violations++;
  blocked.push(event.blockedURI);
});

const enc = (text) => new TextEncoder().encode(text);
const hex = (buffer) =>
  [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, "0")).join("");

function record(name, ok, detail) {
  results.push({ name, ok, detail });
  const item = document.createElement("li");
  item.className = ok ? "ok" : "fail";
  item.textContent = `${name}${ok ? "" : ": " + JSON.stringify(detail)}`;
  document.getElementById("checks").append(item);
}

async function failure(promise) {
  try {
    return { answered: await promise };
  } catch (reason) {
    return { reason };
  }
}

async function expectError(name, promise, test) {
  const outcome = await failure(promise);
  const ok = typeof outcome.reason === "string" && test(outcome.reason);
  record(name, ok, outcome);
}

const checks = {
  async bridgePresent() {
    record("bridge present and frozen", !!bridge && Object.isFrozen(bridge), typeof bridge);
  },
  async inlineScriptRefused() {
    record("inline script refused by the policy", window.__inlineRan === undefined, violations);
  },
  async readAndWriteBack15MB() {
    const expected = JSON.parse(
      new TextDecoder().decode(await bridge.invoke("read_file_bytes", { path: `${dir}/expected.json` })),
    );
    const started = performance.now();
    const bytes = await bridge.invoke("read_file_bytes", { path: `${dir}/big.bin` });
    const readMs = performance.now() - started;
    const digest = hex(await crypto.subtle.digest("SHA-256", bytes));
    record("read 15 MB byte-exact", bytes instanceof ArrayBuffer && digest === expected.bigSha256, {
      size: bytes.byteLength,
      readMs,
    });
    const saveStarted = performance.now();
    const saved = await bridge.invoke("save_file", bytes, {
      "x-path": encodeURIComponent(`${dir}/out/big-copy.bin`),
    });
    record("save 15 MB raw", saved === null, { saveMs: performance.now() - saveStarted });
  },
  async emptyFile() {
    const bytes = await bridge.invoke("read_file_bytes", { path: `${dir}/vacio.pdf` });
    record("empty file gives an empty buffer", bytes.byteLength === 0, bytes.byteLength);
  },
  async saveJsonArrayBody() {
    const saved = await bridge.invoke("save_file", [80, 75], {
      "x-path": encodeURIComponent(`${dir}/out/pk.bin`),
    });
    record("save with a JSON array body", saved === null, saved);
  },
  async fileErrors() {
    await expectError("save without x-path", bridge.invoke("save_file", enc("x"), {}), (r) =>
      r === "Falta el encabezado x-path",
    );
    await expectError(
      "save with a JSON object body",
      bridge.invoke("save_file", { a: 1 }, { "x-path": encodeURIComponent(`${dir}/out/obj.bin`) }),
      (r) => r === "Cuerpo inválido",
    );
    const nowhere = `${dir}/carpeta ñ que no existe/informe.csv`;
    await expectError(
      "save into a missing folder names the decoded path",
      bridge.invoke("save_file", enc("x"), { "x-path": encodeURIComponent(nowhere) }),
      (r) => r.startsWith(`No se pudo guardar ${nowhere}: `),
    );
    await expectError(
      "read of a missing file",
      bridge.invoke("read_file_bytes", { path: `${dir}/falta.pdf` }),
      (r) => r.startsWith(`No se pudo leer ${dir}/falta.pdf: `),
    );
    await expectError("unknown command", bridge.invoke("borrar_todo", {}), (r) =>
      r === "Comando desconocido: borrar_todo",
    );
    await expectError("argument error", bridge.invoke("read_file_bytes", {}), (r) =>
      r.includes("«path»") && r.includes("read_file_bytes"),
    );
  },
  async openTempFile() {
    const written = await bridge.invoke("open_temp_file", enc("%PDF-1.4\n%informe\n"), {
      "x-file-name": encodeURIComponent("Informe: 2024/05.PDF"),
    });
    record("open_temp_file writes the cleaned name and opens it", written.endsWith("/trevanto/Informe_ 2024_05.PDF"), written);
    await expectError(
      "open_temp_file refuses .exe",
      bridge.invoke("open_temp_file", enc("MZ"), { "x-file-name": "cv.exe" }),
      (r) => r === "Tipo de archivo no permitido para abrir",
    );
  },
  async openPath() {
    const answer = await bridge.invoke("open_path", { path: `${dir}/carpeta.exe` });
    record("open_path opens a folder whatever its name", answer === null, answer);
    await expectError(
      "open_path refuses a program",
      bridge.invoke("open_path", { path: `${dir}/programa.exe` }),
      (r) => r === "Tipo de archivo no permitido para abrir",
    );
  },
  async scanAndCreate() {
    const [scan, missing] = await Promise.all([
      bridge.invoke("scan_cv_folder", { root: `${dir}/tree` }),
      failure(bridge.invoke("scan_cv_folder", { root: `${dir}/no-existe` })),
    ]);
    record("scan answers a result", Array.isArray(scan.entries) && scan.rootUsed === `${dir}/tree/RRHH`, scan.rootUsed);
    await bridge.invoke("save_file", enc(JSON.stringify(scan)), {
      "x-path": encodeURIComponent(`${dir}/out/scan.json`),
    });
    record(
      "scan of a missing folder",
      missing.reason === `La carpeta ${dir}/no-existe no existe o no es accesible`,
      missing,
    );
    const folders = [["A", "X"], ["A", "Y"], ["B", "X"]];
    const first = await bridge.invoke("create_folder_structure", { root: `${dir}/nuevo`, folders });
    const second = await bridge.invoke("create_folder_structure", { root: `${dir}/nuevo`, folders });
    record("create_folder_structure counts", first === 5 && second === 0, [first, second]);
  },
  // The page may reach its deployment's server and no other: what the host says of that
  // server's certificate, and what a request to it and to another origin met.
  async serverConnections() {
    const address = bridge.serverAddress;
    const certificate = await bridge.invoke("server_certificate", {});
    const reach = async (url) => {
      try {
        const response = await fetch(url, { cache: "no-store" });
        return { status: response.status };
      } catch (error) {
        return { error: String(error) };
      }
    };
    const server = await reach(`${address}/api/health`);
    const other = await reach("http://127.0.0.1:9/api/health");
    await new Promise((resolve) => setTimeout(resolve, 100));
    const seen = { address, certificate, server, other, blocked: [...blocked] };
    await bridge.invoke("save_file", enc(JSON.stringify(seen)), {
      "x-path": encodeURIComponent(`${dir}/out/connections.json`),
    });
    record("only the deployment's server is reachable", blocked.some((uri) => uri.startsWith("http://127.0.0.1:9")) &&
      !blocked.some((uri) => uri.startsWith(address)), seen);
  },
  async store() {
    await bridge.invoke("store.load", { name: "config.json" });
    await bridge.invoke("store.set", { name: "config.json", key: "cvFolder", value: `${dir}/tree` });
    await bridge.invoke("store.save", { name: "config.json" });
    // session.json is left to the auto-save.
    await bridge.invoke("store.set", { name: "session.json", key: "token", value: "t-123" });
    const got = await bridge.invoke("store.get", { name: "config.json", key: "cvFolder" });
    const absent = await bridge.invoke("store.get", { name: "config.json", key: "nada" });
    record("store get", got.present && got.value === `${dir}/tree` && !absent.present, [got, absent]);
  },
};

(async () => {
  for (const [name, check] of Object.entries(checks)) {
    if (only && name !== only) continue;
    try {
      await check();
    } catch (error) {
      record(name, false, String(error));
    }
  }
  await bridge.invoke("save_file", enc(JSON.stringify(results, null, 2)), {
    "x-path": encodeURIComponent(`${dir}/out/results.json`),
  });
  document.title = "Prueba terminada";
})();
