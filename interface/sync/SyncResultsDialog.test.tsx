import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { SyncSummary } from "../core/syncSummary";
import { SyncResultsDialog } from "./SyncResultsDialog";
import { makeSummary } from "./testing";

function show(fields: Partial<SyncSummary> = {}, onClose = vi.fn()) {
  render(<SyncResultsDialog summary={makeSummary(fields)} onClose={onClose} />);
  return screen.getByRole("dialog");
}

const file = (name: string) => ({
  path: `/home/rosa/CV/Operador/Bumeran/${name}`,
  fileName: name,
  positionFolder: "Operador",
  sourceFolder: "Bumeran",
});

const tile = (label: string) =>
  screen.getByText(label, { selector: "dt" })
    .nextElementSibling?.textContent;

const startingWith = (text: string) =>
  new RegExp(`^${text.replace(/[()]/g, "\\$&")}`);

const header = (title: string) =>
  screen.getByRole("button", { name: startingWith(title) });

const FULL: Partial<SyncSummary> = {
  scanned: 9,
  uploaded: 1,
  duplicates: 1,
  deletedBefore: 1,
  uploadedFiles: [file("nuevo.pdf")],
  duplicateFiles: [file("repetido.pdf")],
  deletedBeforeFiles: [file("borrado.pdf")],
  unmatchedFolders: [{ folder: "Geólogo", kind: "puesto", count: 1 }],
  skipped: [{ path: "/home/rosa/CV/suelto.pdf", reason: "estructura" }],
  errors: [
    {
      path: "/home/rosa/CV/Operador/Bumeran/x.pdf",
      message: "No se pudo leer",
    },
  ],
};

describe("heading", () => {
  it.each([
    ["importacion", "Resultado de la importación"],
    ["sync_local", "Resultado de la sincronización"],
  ] as const)("%s is titled %s", (origin, title) => {
    const finishedAt = new Date(2025, 0, 5, 7, 3).toISOString();
    const dialog = show({ origin, finishedAt });
    expect(within(dialog).getByRole("heading")).toHaveTextContent(title);
    expect(dialog).toHaveAccessibleDescription(
      "/home/rosa/CV · 05/01/2025, 07:03",
    );
  });

  it.each([
    [0, "Se revisaron 0 archivos en la carpeta."],
    [1, "Se revisaron 1 archivo en la carpeta."],
    [2, "Se revisaron 2 archivos en la carpeta."],
  ])("counts %i reviewed files", (scanned, line) => {
    show({ scanned });
    expect(screen.getByText(line)).toBeInTheDocument();
  });
});

it("puts each count under its tile", () => {
  show({ ...FULL, uploaded: 4, duplicates: 3, deletedBefore: 2 });
  expect(
    ["Nuevos", "Repetidos", "Eliminados antes", "Con error"].map(tile),
  ).toEqual(["4", "3", "2", "1"]);
});

describe("unreadable root", () => {
  it("shows zeros, one error, the plural line and the explanation", () => {
    show({
      errors: [
        {
          path: "E:\\CV",
          message: "La carpeta E:\\CV no existe o no es accesible",
        },
      ],
    });

    expect(
      ["Nuevos", "Repetidos", "Eliminados antes", "Con error"].map(tile),
    ).toEqual(["0", "0", "0", "1"]);
    expect(
      screen.getByText("Se revisaron 0 archivos en la carpeta."),
    ).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(
      "No se pudo leer la carpeta: La carpeta E:\\CV no existe o no es accesible. Revisa que exista (si era un USB o una unidad de red, que esté conectada) o elige otra en Configuración.",
    );
  });

  it("gives no explanation when files were scanned", () => {
    show({ scanned: 3, errors: FULL.errors });
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});

describe("sections", () => {
  it.each([
    ["CV nuevos registrados", false, ["Operador/Bumeran/nuevo.pdf"]],
    ["Repetidos (no se subieron)", false, ["Operador/Bumeran/repetido.pdf"]],
    [
      "Eliminados previamente (no se vuelven a importar)",
      false,
      [
        "Para permitirlos, usa «Permitir reimportar» en la pestaña Eliminados.",
        "Operador/Bumeran/borrado.pdf",
      ],
    ],
    [
      "Carpetas que no coinciden con ningún puesto o fuente",
      true,
      [
        "El nombre de la carpeta debe ser el del puesto (o su carpeta) y, dentro, el de la fuente.",
        "Geólogo — puesto no encontrado (1 archivo)",
      ],
    ],
    [
      "Archivos omitidos",
      false,
      [
        "/home/rosa/CV/suelto.pdf — no está dentro de una carpeta puesto/fuente/",
      ],
    ],
    [
      "Errores",
      true,
      ["/home/rosa/CV/Operador/Bumeran/x.pdf: No se pudo leer"],
    ],
  ])(
    "%s: open at first %s, then turns over",
    async (title, openAtFirst, lines) => {
      show(FULL);
      const button = header(title);
      const list = () => screen.queryByRole("list", { name: title });
      const lineTexts = () =>
        within(list()!)
          .getAllByRole("listitem")
          .map((li) => li.textContent);

      expect(button).toHaveAttribute("aria-expanded", String(openAtFirst));
      expect(button).toHaveTextContent(openAtFirst ? /1Ocultar$/ : /1Ver$/);
      if (!openAtFirst) await userEvent.click(button);
      expect(lineTexts()).toEqual(lines);
      await userEvent.click(button);
      expect(button).toHaveAttribute("aria-expanded", "false");
      expect(button).toHaveTextContent(/Ver$/);
      expect(list()).not.toBeInTheDocument();
    },
  );

  it("shows no section for an empty list, not even its title", () => {
    show({ scanned: 4, uploaded: 4 });
    expect(screen.queryAllByRole("button", { expanded: false })).toHaveLength(
      0,
    );
    expect(screen.queryAllByRole("button", { expanded: true })).toHaveLength(0);
    expect(screen.queryByText("CV nuevos registrados")).not.toBeInTheDocument();
  });

  it("keeps the file's path as the line's tooltip and the folders in grey", async () => {
    show(FULL);
    await userEvent.click(header("CV nuevos registrados"));
    const line = screen.getByTitle("/home/rosa/CV/Operador/Bumeran/nuevo.pdf");
    expect(line).toHaveTextContent("Operador/Bumeran/nuevo.pdf");
    expect(within(line).getByText("Operador/Bumeran/")).toHaveClass(
      "tv-sync-muted",
    );
  });

  it.each([
    [
      { folder: "Geólogo", kind: "puesto", count: 1 },
      "Geólogo — puesto no encontrado (1 archivo)",
    ],
    [
      { folder: "Operador/Facebook", kind: "fuente", count: 2 },
      "Operador/Facebook — fuente no encontrada (2 archivos)",
    ],
  ] as const)("lists the unmatched folder %j in bold", (folder, line) => {
    show({ unmatchedFolders: [folder] });
    expect(
      screen.getByText(folder.folder, { selector: "strong" }).parentElement,
    ).toHaveTextContent(line);
  });

  it.each([
    ["estructura", "no está dentro de una carpeta puesto/fuente/"],
    [
      "formato",
      "formato no admitido (solo PDF, DOCX, TXT o RTF) o no se pudo leer",
    ],
    ["tamaño", "archivo vacío o mayor a 15 MB"],
    ["bloqueado", "bloqueado"],
  ])("words the skip reason %s", async (reason, text) => {
    show({
      skipped: [
        { path: "/cv/a.pdf", reason } as SyncSummary["skipped"][number],
      ],
    });
    await userEvent.click(header("Archivos omitidos"));
    expect(screen.getByText(`/cv/a.pdf — ${text}`)).toBeInTheDocument();
  });

  it("starts every section in its first state each time it is shown", async () => {
    const first = render(
      <SyncResultsDialog summary={makeSummary(FULL)} onClose={vi.fn()} />,
    );
    await userEvent.click(header("CV nuevos registrados"));
    await userEvent.click(header("Errores"));
    first.unmount();

    show(FULL);
    expect(header("CV nuevos registrados")).toHaveAttribute(
      "aria-expanded",
      "false",
    );
    expect(header("Errores")).toHaveAttribute("aria-expanded", "true");
  });
});

describe("closing", () => {
  it.each([
    [
      "the footer's Cerrar",
      async () =>
        userEvent.click(screen.getAllByRole("button", { name: "Cerrar" })[1]),
    ],
    [
      "the close button",
      async () =>
        userEvent.click(screen.getAllByRole("button", { name: "Cerrar" })[0]),
    ],
    ["Escape", async () => userEvent.keyboard("{Escape}")],
    [
      "the veil",
      async () => userEvent.click(document.querySelector(".tv-veil")!),
    ],
  ])("by %s calls the close action", async (_, act) => {
    const onClose = vi.fn();
    show(FULL, onClose);
    await act();
    expect(onClose).toHaveBeenCalledOnce();
  });
});
