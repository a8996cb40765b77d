// @vitest-environment node
import { execFile } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, expect, it } from "vitest";

const HERE = dirname(fileURLToPath(import.meta.url));
const SCRIPT = join(HERE, "check-contract.mjs");
const folder = mkdtempSync(join(tmpdir(), "check-contract-test-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const contract = join(folder, "contract.ts");
writeFileSync(
  contract,
  `export type Decision = "Aprobado" | "Rechazado";
export interface Item {
  id: string;
  decision: Decision;
  score: number | null;
  note?: string;
  tags: string[];
}
export interface Snapshot {
  companyName: string;
  owner: { fullName: string };
  items: Item[];
}
`,
);

const item = (fields = {}) => ({
  id: "1",
  decision: "Aprobado",
  score: null,
  tags: ["a"],
  ...fields,
});
const golden = (fields = {}) => ({
  companyName: "Minera Andina",
  owner: { fullName: "Rosa" },
  items: [item({ note: "nota" }), item({ id: "2", score: 70 })],
  ...fields,
});

// Each check runs the project's compiler, which takes what cores it finds: the cases run one
// after another, and a case may take as long as a busy machine makes it.
const CHECK_TIMEOUT_MS = 60_000;

function check(name, text) {
  const file = join(folder, `${name}.json`);
  writeFileSync(file, text);
  return new Promise((resolve) => {
    execFile(
      process.execPath,
      [SCRIPT, file, "--contract", contract],
      { encoding: "utf8" },
      (error, stdout, stderr) =>
        resolve({ status: error ? error.code : 0, stdout, stderr }),
    );
  });
}

it.each([
  { case: "exact", golden: golden(), exit: 0, says: "describes" },
  {
    case: "a member the contract lacks",
    golden: golden({ items: [item({ note: "n", extra: 1 })] }),
    exit: 1,
    says: `'"extra"' does not exist in type 'Item'`,
  },
  {
    case: "a required member missing",
    golden: golden({ owner: {} }),
    exit: 1,
    says: "Property 'fullName' is missing",
  },
  {
    case: "a wrong type",
    golden: golden({ items: [item({ note: "n", score: "alto" })] }),
    exit: 1,
    says: "Type 'string' is not assignable to type 'number'",
  },
  {
    case: "a value outside a literal union",
    golden: golden({ items: [item({ note: "n", decision: "Pendiente" })] }),
    exit: 1,
    says: `'"Pendiente"' is not assignable to type 'Decision'`,
  },
  {
    case: "a declared member never sent",
    golden: golden({ items: [item()] }),
    exit: 1,
    says: `'"items[].note"'`,
  },
  {
    case: "a top-level member missing",
    golden: { companyName: "x", items: [item({ note: "n" })] },
    exit: 1,
    says: "Property 'owner' is missing",
  },
])(
  "$case exits $exit",
  async ({ golden, exit, says }) => {
    const result = await check(says.replace(/\W/g, ""), JSON.stringify(golden));

    expect(result.status).toBe(exit);
    expect(`${result.stdout}${result.stderr}`).toContain(says);
  },
  CHECK_TIMEOUT_MS,
);

it(
  "refuses a golden that is not JSON",
  async () => {
    const result = await check("broken", "{ no es JSON");

    expect(result.status).toBe(2);
    expect(result.stderr).toContain("cannot read the golden snapshot");
  },
  CHECK_TIMEOUT_MS,
);
