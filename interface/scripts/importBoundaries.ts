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

// Every colour CSS knows by name; "transparent" and "currentColor" name no colour of
// the palette and stay allowed.
const COLOUR_NAMES = new Set(
  `aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue
  blueviolet brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk
  crimson cyan darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki
  darkmagenta darkolivegreen darkorange darkorchid darkred darksalmon darkseagreen
  darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue
  dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite
  gold goldenrod gray green greenyellow grey honeydew hotpink indianred indigo ivory khaki
  lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan
  lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen
  lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime limegreen linen
  magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen
  mediumslateblue mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream
  mistyrose moccasin navajowhite navy oldlace olive olivedrab orange orangered orchid
  palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink plum
  powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown
  seagreen seashell sienna silver skyblue slateblue slategray slategrey snow springgreen
  steelblue tan teal thistle tomato turquoise violet wheat white whitesmoke yellow
  yellowgreen`.split(/\s+/),
);

const namesAColour = (value: string) =>
  value
    .replace(/var\([^)]*\)/g, "")
    .split(/[^A-Za-z-]+/)
    .some((word) => COLOUR_NAMES.has(word.toLowerCase()));

// Where a colour's name is a colour and not a word: a CSS declaration's value (a custom
// property's too), and in a component the drawing attributes and inline styles that take
// a colour (a badge's tone "red" is a name of the kit, not a colour).
const CSS_DECLARATION = /^\s*(?:--)?[a-z][a-z0-9-]*\s*:\s*(.*)$/;
const COMPONENT_COLOUR =
  /\b(?:fill|stroke|color|stopColor|floodColor|background(?:Color)?|border(?:Top|Right|Bottom|Left)?(?:Color)?|outline(?:Color)?|boxShadow|textShadow)\s*[=:]\s*\{?\s*["'`]([^"'`]*)["'`]/g;

function namedColour(file: string, line: string): boolean {
  if (file.endsWith(".css")) {
    return line
      .slice(line.lastIndexOf("{") + 1)
      .split(";")
      .some((declaration) => {
        const value = CSS_DECLARATION.exec(declaration);
        return value !== null && namesAColour(value[1]);
      });
  }
  return [...line.matchAll(COMPONENT_COLOUR)].some((match) => namesAColour(match[1]));
}

const SPELT_OUT = "spells a colour out (name a token of the token file)";

const SOURCE_RULES: [test: (file: string, line: string) => boolean, why: string][] = [
  [(_, line) => /\bwindow\.(confirm|prompt)\s*\(/.test(line), "uses the browser's own box (the kit has confirm and prompt dialogs)"],
  [(_, line) => /#[0-9a-fA-F]{3,8}\b(?![-\w])|\brgba?\(|\bhsla?\(/.test(line), SPELT_OUT],
  [namedColour, "names a colour (name a token of the token file)"],
];

/**
 * What `source` (the text of `file`, a path from the interface's root) does
 * that only the kit or the token file may do, one line per finding.
 */
export function sourceProblems(file: string, source: string): string[] {
  if (file === TOKEN_FILE || /\.test\.tsx?$/.test(file)) return [];
  const problems: string[] = [];
  source.split("\n").forEach((line, index) => {
    for (const [breaks, why] of SOURCE_RULES) {
      if (breaks(file, line)) problems.push(`${file}:${index + 1} ${why}`);
    }
  });
  return problems;
}
