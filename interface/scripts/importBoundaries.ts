/** The folders of the screens; each stands on core/ and on no other. */
export const SCREEN_FOLDERS = [
  "sync",
  "candidates",
  "organisation",
  "cvfolder",
  "assessments",
  "admin",
];

// The kit draws; it reaches the server only through what it is handed.
const FORBIDDEN: [from: string, to: string][] = [
  ["/core/kit/", "/core/api"],
  ["/core/kit/", "/core/files"],
];

const SPECIFIERS = [
  /\b(?:import|export)\s[^;]*?\bfrom\s*["']([^"']+)["']/g,
  /\bimport\s*["']([^"']+)["']/g,
  /\bimport\(\s*["']([^"']+)["']\s*\)/g,
];

/** The modules a source file names in its imports and re-exports. */
export function importsOf(source: string): string[] {
  return SPECIFIERS.flatMap((pattern) =>
    [...source.matchAll(pattern)].map((match) => match[1]),
  );
}

/** "/sync/engine.ts" + "../core/api" → "/core/api". */
function resolveFrom(file: string, specifier: string): string {
  const parts = file.split("/").slice(0, -1);
  for (const part of specifier.split("/")) {
    if (part === "..") parts.pop();
    else if (part !== ".") parts.push(part);
  }
  return parts.join("/");
}

const topFolder = (path: string) => path.split("/")[1];
const isScreen = (folder: string) => SCREEN_FOLDERS.includes(folder);

// A screen folder's index.ts is the list of what it lends on purpose.
function isIndexOf(target: string, folder: string): boolean {
  return target === `/${folder}` || target === `/${folder}/index`;
}

/**
 * Why `file` (a path from the interface's root, like "/sync/engine.ts") may
 * not import `specifier`, or null when it may.
 */
export function importProblem(file: string, specifier: string): string | null {
  if (!specifier.startsWith(".")) return null;
  const from = topFolder(file);
  const target = resolveFrom(file, specifier);
  const to = topFolder(target);
  const forbidden = FORBIDDEN.find(
    ([source, module]) => file.startsWith(source) && target.startsWith(module),
  );
  if (forbidden)
    return `${file}: ${forbidden[0]} may not import ${forbidden[1]} (${specifier})`;
  if (from === "core" && isScreen(to))
    return `${file}: core/ imports the screen folder ${to}/ (${specifier})`;
  if (isScreen(from) && isScreen(to) && from !== to && !isIndexOf(target, to))
    return `${file}: ${from}/ imports ${to}/ past its index (${specifier})`;
  return null;
}

/** The one file that may spell colours out; everything else names its tokens. */
export const TOKEN_FILE = "/core/style/tokens.css";

const SOURCE_RULES: [pattern: RegExp, why: string][] = [
  [/\bwindow\.(confirm|prompt)\s*\(/, "uses the browser's own box (the kit has confirm and prompt dialogs)"],
  [/#[0-9a-fA-F]{3,8}\b(?![-\w])|\brgba?\(|\bhsla?\(/, "spells a colour out (name a token of the token file)"],
];

/**
 * What `source` (the text of `file`, a path from the interface's root) does
 * that only the kit or the token file may do, one line per finding.
 */
export function sourceProblems(file: string, source: string): string[] {
  if (file === TOKEN_FILE || /\.test\.tsx?$/.test(file)) return [];
  const problems: string[] = [];
  source.split("\n").forEach((line, index) => {
    for (const [pattern, why] of SOURCE_RULES) {
      if (pattern.test(line)) problems.push(`${file}:${index + 1} ${why}`);
    }
  });
  return problems;
}
