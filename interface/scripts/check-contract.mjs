#!/usr/bin/env node
// Fails unless core/contract.ts describes the given snapshot exactly.
//
//   node interface/scripts/check-contract.mjs <golden-snapshot.json>
//                                            [--contract <file.ts>]
//
// The golden is a snapshot the server's tests write with every member it
// can send. The check writes it out as TypeScript and has the project's own
// compiler hold each record to its contract type with `satisfies`, which
// catches a member the contract lacks, a required member missing, a wrong
// type and a value outside a literal union. A type-level list of the
// contract's member paths, less the paths the golden holds, catches members
// the contract declares but the server never sends.

import { spawnSync } from "node:child_process";
import {
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const INTERFACE = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const TSC = join(INTERFACE, "node_modules", "typescript", "bin", "tsc");

const MEMBER_PATHS = `
type Join<P extends string, K extends string> =
  P extends "" ? K : \`\${P}.\${K}\`;
type MemberPaths<T, P extends string = ""> = T extends readonly (infer E)[]
  ? MemberPaths<E, \`\${P}[]\`>
  : T extends object
    ? {
        [K in keyof T & string]-?:
          | Join<P, K>
          | MemberPaths<NonNullable<T[K]>, Join<P, K>>;
      }[keyof T & string]
    : never;
`;

function fail(message, code = 1) {
  console.error(`check-contract: ${message}`);
  process.exit(code);
}

function readGolden(file) {
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch (error) {
    fail(`cannot read the golden snapshot ${file}: ${error.message}`, 2);
  }
}

/** Every member path in `value`, as "candidates[].metricReport.psychScore". */
function memberPaths(value, path = "", found = new Set()) {
  if (Array.isArray(value)) {
    for (const item of value) memberPaths(item, `${path}[]`, found);
  } else if (typeof value === "object" && value !== null) {
    for (const [key, member] of Object.entries(value)) {
      const at = path === "" ? key : `${path}.${key}`;
      found.add(at);
      memberPaths(member, at, found);
    }
  }
  return found;
}

const literal = (value) => JSON.stringify(value, null, 2);

// Each list item and each other top-level member is checked on its own, so
// one fault does not hide the next; the whole then checks only the names of
// the top-level members.
function recordChecks(golden) {
  const lines = [];
  let count = 0;
  const record = (value, type) =>
    lines.push(`const record${++count} = ${literal(value)} satisfies ${type};`);
  const members = Object.entries(golden).map(([key, value]) => {
    const type = `Snapshot[${JSON.stringify(key)}]`;
    if (Array.isArray(value))
      value.forEach((item) => record(item, `${type}[number]`));
    else record(value, type);
    return `${JSON.stringify(key)}: undefined as never`;
  });
  lines.push(
    `export const golden = {\n  ${members.join(",\n  ")}\n} satisfies Snapshot;`,
  );
  return lines.join("\n");
}

function checkSource(golden, contract) {
  if (typeof golden !== "object" || golden === null || Array.isArray(golden))
    fail("the golden snapshot is not a JSON object", 2);
  const sent = [...memberPaths(golden)].map((path) => JSON.stringify(path));
  return [
    `import type { Snapshot } from ${JSON.stringify(contract)};`,
    MEMBER_PATHS,
    recordChecks(golden),
    `type Sent = ${sent.join(" | ") || "never"};`,
    "// Members the contract declares that the golden never holds.",
    "type NeverSent = Exclude<MemberPaths<Snapshot>, Sent>;",
    "export const declaredButNeverSent: [NeverSent] extends [never]",
    '  ? "none"',
    '  : { [Path in NeverSent]: Path }[NeverSent] = "none";',
    "",
  ].join("\n");
}

function typeCheck(folder) {
  writeFileSync(
    join(folder, "tsconfig.json"),
    JSON.stringify({
      extends: join(INTERFACE, "tsconfig.json"),
      compilerOptions: {
        types: [],
        noUnusedLocals: false,
        noErrorTruncation: true,
      },
      include: ["golden.ts"],
    }),
  );
  return spawnSync(
    process.execPath,
    [TSC, "--noEmit", "--pretty", "false", "-p", folder],
    { cwd: INTERFACE, encoding: "utf8" },
  );
}

const shorten = (text, length) =>
  text.length > length ? `${text.slice(0, length)}…` : text;

// "golden.ts(12,5): error TS2353: ..." as the source line it points at and
// the message; the same fault in many records is told once, with a count.
function explain(output, source) {
  const lines = source.split("\n");
  const faults = new Map();
  for (const line of output.split("\n")) {
    if (line.trim() === "") continue;
    const at = /golden\.ts\((\d+),\d+\)/.exec(line);
    const text = line
      .replace(/^.*golden\.ts\(\d+,\d+\): /, "")
      .replace(/in type '\{.*\}' but required/, "in type '{…}' but required");
    const near = at
      ? `near «${shorten(lines[at[1] - 1].trim(), 100)}»\n    `
      : "";
    const fault = `  ${near}${text}`;
    faults.set(fault, (faults.get(fault) ?? 0) + 1);
  }
  return [...faults]
    .map(([fault, count]) => (count > 1 ? `${fault} (×${count})` : fault))
    .join("\n");
}

function parseArguments(args) {
  const at = args.indexOf("--contract");
  const contract =
    at < 0 ? join(INTERFACE, "core", "contract.ts") : resolve(args[at + 1]);
  const rest = at < 0 ? args : args.filter((_, i) => i !== at && i !== at + 1);
  if (rest.length !== 1)
    fail("usage: check-contract.mjs <golden.json> [--contract <file.ts>]", 2);
  return { goldenFile: rest[0], contract };
}

const { goldenFile, contract } = parseArguments(process.argv.slice(2));
const source = checkSource(readGolden(resolve(goldenFile)), contract);
const folder = mkdtempSync(join(tmpdir(), "trevanto-contract-"));
try {
  writeFileSync(join(folder, "golden.ts"), source);
  const result = typeCheck(folder);
  if (result.error) fail(`cannot run tsc: ${result.error.message}`, 2);
  if (result.status !== 0) {
    fail(
      `${contract} does not describe ${goldenFile} exactly:\n` +
        explain(`${result.stdout}${result.stderr}`, source),
    );
  }
  console.log(`check-contract: ${contract} describes ${goldenFile}`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
