// @vitest-environment node
import { describe, expect, it } from "vitest";
import { importProblem, importsOf, sourceProblems } from "./importBoundaries";

const sources: Record<string, string> = import.meta.glob(
  ["/**/*.{ts,tsx}", "!/node_modules/**", "!/dist/**"],
  { query: "?raw", import: "default", eager: true },
);

it("no screen folder imports another past its index, core imports none, the kit no server call", () => {
  const problems = Object.entries(sources).flatMap(([file, source]) =>
    importsOf(source)
      .map((specifier) => importProblem(file, specifier))
      .filter((problem) => problem !== null),
  );

  expect(Object.keys(sources)).toContain("/core/api/client.ts");
  expect(problems).toEqual([]);
});

const styled: Record<string, string> = import.meta.glob(
  ["/**/*.css", "!/node_modules/**", "!/dist/**"],
  { query: "?raw", import: "default", eager: true },
);

it("no screen uses the browser's confirm or prompt boxes, no colour is spelt out past the token file", () => {
  const files = { ...sources, ...styled };
  expect(Object.keys(files)).toContain("/core/style/tokens.css");
  const problems = Object.entries(files).flatMap(([file, source]) =>
    sourceProblems(file, source),
  );
  expect(problems).toEqual([]);
});

describe("the source rules", () => {
  it.each([
    ["/admin/a.css", "  color: #9f0712;", ["/admin/a.css:1 spells a colour out (name a token of the token file)"]],
    ["/admin/a.css", "  background: rgb(255 255 255 / 95%);", ["/admin/a.css:1 spells a colour out (name a token of the token file)"]],
    ["/assessments/Chart.tsx", '<rect fill="#B26337" />', ["/assessments/Chart.tsx:1 spells a colour out (name a token of the token file)"]],
    ["/core/style/tokens.css", "  --color-page: #f7f7f8;", []],
    ["/admin/a.css", "  color: var(--color-muted);", []],
    ["/admin/A.tsx", '<a href="#top">', []],
    ["/admin/A.tsx", "const id = `${base}-#1`;", []],
    ["/organisation/A.tsx", "if (!window.confirm(text)) return;", ["/organisation/A.tsx:1 uses the browser's own box (the kit has confirm and prompt dialogs)"]],
    ["/candidates/A.tsx", 'const note = window.prompt("¿Por qué?");', ["/candidates/A.tsx:1 uses the browser's own box (the kit has confirm and prompt dialogs)"]],
    ["/candidates/A.test.tsx", 'vi.spyOn(window, "prompt"); window.prompt("x")', []],
    ["/admin/a.css", "  color: white;", ["/admin/a.css:1 names a colour (name a token of the token file)"]],
    ["/admin/a.css", "  border: 1px solid Black;", ["/admin/a.css:1 names a colour (name a token of the token file)"]],
    ["/admin/a.css", "  --tv-line: lightgrey;", ["/admin/a.css:1 names a colour (name a token of the token file)"]],
    ["/admin/a.css", ".tv-a { background: navy; }", ["/admin/a.css:1 names a colour (name a token of the token file)"]],
    ["/admin/a.css", "  white-space: nowrap;", []],
    ["/admin/a.css", ".tv-admin-grey {", []],
    ["/admin/a.css", "  border: 1px solid transparent;", []],
    ["/admin/a.css", "  background: var(--color-surface);", []],
    ["/assessments/Chart.tsx", '<circle fill="white" stroke="var(--color-ink)" />', ["/assessments/Chart.tsx:1 names a colour (name a token of the token file)"]],
    ["/assessments/Chart.tsx", 'style={{ backgroundColor: "black" }}', ["/assessments/Chart.tsx:1 names a colour (name a token of the token file)"]],
    ["/admin/A.tsx", '  Revocada: "red",', []],
    ["/admin/A.tsx", '<Badge tone="green">Activa</Badge>', []],
    ["/candidates/email.ts", " * something behind, no white space.", []],
  ])("%s: %s", (file, line, problems) => {
    expect(sourceProblems(file, line)).toEqual(problems);
  });
});

describe("the rule", () => {
  it.each([
    ["/sync/engine.ts", "../core/api", null],
    ["/sync/engine.ts", "./folders", null],
    ["/sync/engine.ts", "react", null],
    ["/candidates/Screen.tsx", "../sync", null],
    ["/candidates/Screen.tsx", "../sync/index", null],
    ["/App.tsx", "./sync/engine", null],
    ["/core/shell/Shell.tsx", "../../core/kit", null],
    [
      "/candidates/Screen.tsx",
      "../sync/engine",
      "/candidates/Screen.tsx: candidates/ imports sync/ past its index (../sync/engine)",
    ],
    [
      "/admin/deep/Panel.tsx",
      "../../organisation/tree",
      "/admin/deep/Panel.tsx: admin/ imports organisation/ past its index (../../organisation/tree)",
    ],
    [
      "/core/shell/Shell.tsx",
      "../../sync",
      "/core/shell/Shell.tsx: core/ imports the screen folder sync/ (../../sync)",
    ],
    ["/core/kit/Button.tsx", "./Spinner", null],
    [
      "/core/kit/DownloadButton.tsx",
      "../api",
      "/core/kit/DownloadButton.tsx: /core/kit/ may not import /core/api (../api)",
    ],
    [
      "/core/kit/DownloadButton.tsx",
      "../files",
      "/core/kit/DownloadButton.tsx: /core/kit/ may not import /core/files (../files)",
    ],
  ])("%s naming %s: %s", (file, specifier, problem) => {
    expect(importProblem(file, specifier)).toBe(problem);
  });

  it("finds imports, re-exports, side-effect and dynamic imports", () => {
    const source = [
      'import { a } from "./a";',
      "import type {\n  B,\n} from '../b';",
      'export { c } from "./c";',
      'export * from "./d";',
      'import "./style.css";',
      'const e = await import("./e");',
    ].join("\n");

    expect(importsOf(source).sort()).toEqual(
      ["../b", "./a", "./c", "./d", "./e", "./style.css"].sort(),
    );
  });
});
