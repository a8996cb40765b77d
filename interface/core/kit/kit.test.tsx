import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  ConfirmDialog,
  DownloadButton,
  Field,
  Modal,
  showToast,
  Table,
  ToastArea,
  VirtualTable,
  type TableColumn,
  useAsk,
  WordConfirmDialog,
} from ".";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("toasts", () => {
  it.each([
    { kind: "ok" as const, life: 6000 },
    { kind: "error" as const, life: 9000 },
  ])("an $kind toast lives $life ms", ({ kind, life }) => {
    vi.useFakeTimers();
    render(<ToastArea />);

    act(() => showToast("Guardado", kind));
    act(() => vi.advanceTimersByTime(life - 1));
    expect(screen.getByText("Guardado")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText("Guardado")).not.toBeInTheDocument();
  });

  it("gives two errors their own lives, and closing one keeps the other", () => {
    vi.useFakeTimers();
    render(<ToastArea />);

    act(() => showToast("Primero", "error"));
    act(() => vi.advanceTimersByTime(4000));
    act(() => showToast("Segundo", "error"));
    const first = screen
      .getByText("Primero")
      .closest("[role=alert]") as HTMLElement;
    act(() => within(first).getByRole("button", { name: "Cerrar" }).click());

    expect(screen.queryByText("Primero")).not.toBeInTheDocument();
    act(() => vi.advanceTimersByTime(8999));
    expect(screen.getByText("Segundo")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText("Segundo")).not.toBeInTheDocument();
  });

  it("runs the action without closing the toast", async () => {
    const run = vi.fn();
    render(<ToastArea />);
    act(() =>
      showToast("Guardado en C:\\x.doc", "ok", { label: "Abrir", run }),
    );

    await userEvent.click(screen.getByRole("button", { name: "Abrir" }));

    expect(run).toHaveBeenCalledOnce();
    expect(screen.getByText(/Guardado en/)).toBeInTheDocument();
  });

  it("shows nothing while no area is on the page", () => {
    showToast("Perdido");
    render(<ToastArea />);
    expect(screen.queryByText("Perdido")).not.toBeInTheDocument();
  });
});

function TwoDialogs({ onClose }: { onClose: (name: string) => void }) {
  return (
    <>
      <button type="button">Abrir</button>
      <Modal title="Primero" onClose={() => onClose("primero")}>
        <p>uno</p>
      </Modal>
      <Modal title="Segundo" onClose={() => onClose("segundo")}>
        <input aria-label="Nombre" />
      </Modal>
    </>
  );
}

describe("modal", () => {
  it("is a dialog named by its title; Escape closes every open one", async () => {
    const onClose = vi.fn();
    render(<TwoDialogs onClose={onClose} />);

    expect(screen.getByRole("dialog", { name: "Segundo" })).toBeInTheDocument();
    await userEvent.keyboard("{Escape}");

    expect(onClose.mock.calls).toEqual([["primero"], ["segundo"]]);
  });

  it("closes on a press on the veil, not inside", async () => {
    const onClose = vi.fn();
    render(
      <Modal title="Puesto" onClose={onClose}>
        <p>Contenido</p>
      </Modal>,
    );
    const dialog = screen.getByRole("dialog", { name: "Puesto" });

    await userEvent.click(screen.getByText("Contenido"));
    expect(onClose).not.toHaveBeenCalled();
    await userEvent.click(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("takes focus and gives it back when it closes", async () => {
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Nuevo puesto
          </button>
          {open && (
            <Modal title="Nuevo puesto" onClose={() => setOpen(false)}>
              <p>Formulario</p>
            </Modal>
          )}
        </>
      );
    }
    render(<Opener />);
    const opener = screen.getByRole("button", { name: "Nuevo puesto" });

    await userEvent.click(opener);
    expect(screen.getByRole("dialog", { name: "Nuevo puesto" })).toHaveFocus();
    await userEvent.click(screen.getByRole("button", { name: "Cerrar" }));

    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(opener).toHaveFocus();
  });
});

describe("confirmation", () => {
  it("confirms, cancels, and shows its error", async () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(
      <ConfirmDialog
        title="Eliminar CV"
        message="Se eliminará el archivo."
        confirmLabel="Eliminar"
        danger
        error="No se pudo eliminar"
        onConfirm={onConfirm}
        onCancel={onCancel}
      />,
    );

    await userEvent.click(screen.getByRole("button", { name: "Eliminar" }));
    await userEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    await userEvent.click(screen.getByRole("button", { name: "Cerrar" }));

    expect(onConfirm).toHaveBeenCalledOnce();
    expect(onCancel).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("alert")).toHaveTextContent("No se pudo eliminar");
  });

  it("while busy, cancel and confirm are disabled", () => {
    render(
      <ConfirmDialog
        title="Eliminar"
        message="¿Seguro?"
        busy
        onConfirm={vi.fn()}
        onCancel={vi.fn()}
      />,
    );
    expect(screen.getByRole("button", { name: "Cancelar" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Confirmar" })).toBeDisabled();
  });
});

describe("asking through the kit", () => {
  function Asker() {
    const ask = useAsk();
    const [answer, setAnswer] = useState("sin respuesta");
    return (
      <>
        {ask.dialog}
        <button
          type="button"
          onClick={async () =>
            setAnswer(String(await ask.confirm({ title: "Cancelar requerimiento", message: "¿Seguro?", confirmLabel: "Sí" })))
          }
        >
          confirmar
        </button>
        <button
          type="button"
          onClick={async () =>
            setAnswer(JSON.stringify(await ask.prompt({ title: "Nota", label: "¿Qué estuvo mal?" })))
          }
        >
          preguntar
        </button>
        <output>{answer}</output>
      </>
    );
  }

  it.each([
    ["confirmar", async () => userEvent.click(screen.getByRole("button", { name: "Sí" })), "true"],
    ["confirmar", async () => userEvent.keyboard("{Escape}"), "false"],
    ["preguntar", async () => userEvent.type(screen.getByLabelText("¿Qué estuvo mal?"), "Cifra{Enter}"), '"Cifra"'],
    ["preguntar", async () => userEvent.click(screen.getByRole("button", { name: "Cancelar" })), "null"],
  ])("%s answers what the dialog was told (%#)", async (opener, reply, answer) => {
    render(<Asker />);
    await userEvent.click(screen.getByRole("button", { name: opener }));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await reply();
    expect(await screen.findByText(answer)).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("typed-word confirmation", () => {
  it.each([
    ["RESTAURAR", false, true],
    ["restaurar", false, false],
    [" RESTAURAR", false, false],
    ["RESTAURAR ", false, false],
    ["RESTAURAR", true, false],
  ])("with %j typed while busy=%s, confirming is allowed: %s", async (typed, busy, allowed) => {
    const onConfirm = vi.fn();
    render(
      <WordConfirmDialog
        title="Restaurar respaldo"
        word="RESTAURAR"
        confirmLabel="Restaurar datos"
        busyLabel="Restaurando..."
        busy={busy}
        onConfirm={onConfirm}
        onCancel={vi.fn()}
      >
        <p>Esto reemplazará los datos.</p>
      </WordConfirmDialog>,
    );
    const field = screen.getByLabelText("Escribe RESTAURAR para confirmar");
    expect(field).toHaveFocus();
    await userEvent.type(field, `${typed}{Enter}`);
    const button = screen.getByRole("button", {
      name: busy ? "Restaurando..." : "Restaurar datos",
    });
    expect(button.hasAttribute("disabled")).toBe(!allowed);
    expect(onConfirm).toHaveBeenCalledTimes(allowed ? 1 : 0);
  });

  it.each([
    [false, 1],
    [true, 0],
  ])("its cross closes it while busy=%s: %i times", async (busy, closed) => {
    const onCancel = vi.fn();
    render(
      <WordConfirmDialog
        title="Restaurar respaldo"
        word="RESTAURAR"
        confirmLabel="Restaurar datos"
        busyLabel="Restaurando..."
        busy={busy}
        onConfirm={vi.fn()}
        onCancel={onCancel}
      >
        <p>Esto reemplazará los datos.</p>
      </WordConfirmDialog>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Cerrar" }));
    expect(onCancel).toHaveBeenCalledTimes(closed);
  });

  it("stays open on Escape", async () => {
    const onCancel = vi.fn();
    render(
      <WordConfirmDialog
        title="Eliminar datos"
        word="ELIMINAR"
        confirmLabel="Eliminar"
        busyLabel="Eliminando..."
        busy={false}
        error="No se pudo eliminar"
        onConfirm={vi.fn()}
        onCancel={onCancel}
      >
        <p>Se eliminan los datos.</p>
      </WordConfirmDialog>,
    );
    await userEvent.keyboard("{Escape}");
    expect(onCancel).not.toHaveBeenCalled();
    expect(screen.getByRole("alert")).toHaveTextContent("No se pudo eliminar");
  });
});

it("ties a field's label and hint to its control", () => {
  render(
    <Field label="Carpeta local" hint="La raíz de la carpeta de CVs">
      <input />
    </Field>,
  );
  expect(screen.getByLabelText("Carpeta local")).toHaveAccessibleDescription(
    "La raíz de la carpeta de CVs",
  );
});

it("a download button clicked twice quickly starts one download", async () => {
  let finish: () => void = () => undefined;
  const onDownload = vi.fn(
    () => new Promise<void>((resolve) => (finish = resolve)),
  );
  render(<DownloadButton label="Descargar CSV" onDownload={onDownload} />);
  const button = screen.getByRole("button", { name: "Descargar CSV" });

  act(() => {
    button.click();
    button.click();
  });

  expect(button).toBeDisabled();
  await act(async () => finish());
  expect(onDownload).toHaveBeenCalledOnce();
  expect(button).toBeEnabled();
});

describe("table", () => {
  const columns: readonly TableColumn[] = [
    { header: "Detalle", hiddenHeader: true },
    { header: "Nombre" },
    { header: "Puntaje", numeric: true },
  ];
  const people = Array.from({ length: 10_000 }, (_, i) => ({ id: `p${i}`, name: `Persona ${i}` }));
  const row = (p: { id: string; name: string }) => (
    <tr>
      <td />
      <td>{p.name}</td>
      <td className="tv-table__num">1</td>
    </tr>
  );

  it.each([
    { form: "plain", Kind: Table },
    { form: "virtualised", Kind: VirtualTable },
  ])("$form: named box, heads by name (one only heard), the empty state instead of no rows", ({ Kind }) => {
    const { rerender } = render(
      <Kind label="Personas" columns={columns} rows={people.slice(0, 3)} rowKey={(p) => p.id} renderRow={row} empty={<p>Nadie</p>} />,
    );
    const box = screen.getByRole("region", { name: "Personas" });
    expect(box).toHaveAttribute("tabindex", "0");
    const heads = within(box).getAllByRole("columnheader");
    expect(heads.map((h) => h.textContent)).toEqual(["Detalle", "Nombre", "Puntaje"]);
    expect(heads[0].firstElementChild).toHaveClass("tv-visually-hidden");
    expect(heads[2]).toHaveClass("tv-table__num");
    expect(screen.queryByText("Nadie")).not.toBeInTheDocument();

    rerender(
      <Kind label="Personas" columns={columns} rows={[]} rowKey={(p) => p.id} renderRow={row} empty={<p>Nadie</p>} />,
    );
    expect(screen.getByText("Nadie")).toBeInTheDocument();
    expect(screen.queryByRole("table")).not.toBeInTheDocument();
  });

  it("plain: every row is drawn; virtualised: only those in sight, the rest one spacer", () => {
    const { container, unmount } = render(
      <Table columns={columns} rows={people.slice(0, 500)} rowKey={(p) => p.id} renderRow={row} />,
    );
    // Counted by tag: asking for every row by its role takes seconds in a test document.
    expect(container.querySelectorAll("tr")).toHaveLength(501);
    unmount();

    // A box 640 px high, of rows 4 rem (64 px) high: ten in sight, a few more either side.
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(640);
    render(<VirtualTable label="Personas" columns={columns} rows={people} rowKey={(p) => p.id} rowRem={4} renderRow={row} />);
    const drawn = screen.getAllByText(/^Persona /);
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(50);
    expect(drawn[0]).toHaveTextContent("Persona 0");
    const spacer = screen.getByRole("table").querySelector("tbody > tr[aria-hidden]:last-child");
    expect(spacer).toHaveStyle({ height: `${(people.length - drawn.length) * 64}px` });
  });
});
