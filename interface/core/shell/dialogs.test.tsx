import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, it } from "vitest";
import { Button, Modal } from "../kit";
import {
  createSnapshotStore,
  SnapshotProvider,
  useSnapshot,
} from "../snapshot";
import { makeSnapshot } from "../testing/snapshot";
import { DialogHost, useDialogs, type Dialogs } from "./dialogs";

function CompanyDialog({ onClose }: { onClose: () => void }) {
  const { companyName } = useSnapshot();
  return (
    <Modal title="Empresa" onClose={onClose}>
      <p>{companyName}</p>
      <Button onClick={onClose}>Listo</Button>
    </Modal>
  );
}

let dialogs: Dialogs;

function Opener() {
  dialogs = useDialogs();
  return (
    <Button
      onClick={() => dialogs.open((close) => <CompanyDialog onClose={close} />)}
    >
      Ver empresa
    </Button>
  );
}

function renderHost() {
  const store = createSnapshotStore();
  store.apply(makeSnapshot({ companyName: "Minera Andina S.A." }));
  render(
    <SnapshotProvider store={store}>
      <DialogHost>
        <Opener />
        <input aria-label="Buscar" />
      </DialogHost>
    </SnapshotProvider>,
  );
}

it.each([
  {
    how: "its own button",
    close: () =>
      userEvent.click(screen.getByRole("button", { name: "Listo" })),
  },
  { how: "Escape", close: () => userEvent.keyboard("{Escape}") },
])(
  "shows a dialog that sees the snapshot; closing it by $how gives focus back to the opener",
  async ({ close }) => {
    renderHost();
    const opener = screen.getByRole("button", { name: "Ver empresa" });

    await userEvent.click(opener);
    expect(screen.getByRole("dialog", { name: "Empresa" })).toHaveTextContent(
      "Minera Andina S.A.",
    );
    await close();

    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(opener).toHaveFocus();
  },
);

it("closes from outside through the function open answers, once", async () => {
  renderHost();
  screen.getByRole("textbox", { name: "Buscar" }).focus();
  let close: () => void = () => undefined;

  act(() => {
    close = dialogs.open(() => <p role="dialog">Aviso</p>);
  });
  expect(screen.getByRole("dialog")).toHaveTextContent("Aviso");
  act(() => {
    close();
    close();
  });

  expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  expect(screen.getByRole("textbox", { name: "Buscar" })).toHaveFocus();
});
