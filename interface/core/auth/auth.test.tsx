import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  held,
  installFakeServer,
  json,
  status,
} from "../testing/fakeServer";

async function renderApp(token?: string) {
  vi.resetModules();
  if (token) localStorage.setItem("tv-token", token);
  const { AuthProvider, SignInGate, useAuth } = await import(".");
  function Home() {
    const { user, signOut } = useAuth();
    return (
      <button type="button" onClick={signOut}>
        Salir de {user?.fullName}
      </button>
    );
  }
  render(
    <AuthProvider>
      <SignInGate>
        <Home />
      </SignInGate>
    </AuthProvider>,
  );
}

const ana = {
  accessToken: "t-ana",
  user: { fullName: "Ana Quispe", jobTitle: null },
};

beforeEach(() => localStorage.clear());

describe("at start", () => {
  it("opens the sign-in screen with the expiry notice when the stored token is rejected", async () => {
    installFakeServer({
      "GET /api/auth/me": () => json({ detail: "Token inválido" }, 401),
    });
    await renderApp("viejo");

    expect(
      await screen.findByRole("heading", { name: "Ingresar" }),
    ).toBeInTheDocument();
    expect(screen.getByRole("status", { name: "" })).toHaveTextContent(
      "Tu sesión venció. Vuelve a ingresar.",
    );
    expect(localStorage.getItem("tv-token")).toBeNull();
  });

  it("keeps the token and shows no notice when the server is down", async () => {
    installFakeServer({ "GET /api/auth/me": () => "down" });
    await renderApp("vigente");

    expect(
      await screen.findByRole("heading", { name: "Ingresar" }),
    ).toBeInTheDocument();
    expect(screen.queryByText(/venció/)).not.toBeInTheDocument();
    expect(localStorage.getItem("tv-token")).toBe("vigente");
  });

  it("goes straight in with a token the server accepts", async () => {
    installFakeServer({ "GET /api/auth/me": () => json(ana.user) });
    await renderApp("t-ana");
    expect(
      await screen.findByRole("button", { name: "Salir de Ana Quispe" }),
    ).toBeInTheDocument();
  });
});

describe("sign in", () => {
  it("sends the trimmed e-mail and the password as typed, then signs out on request", async () => {
    const server = installFakeServer({
      "POST /api/auth/login": () => json(ana),
    });
    await renderApp();
    const user = userEvent.setup();

    expect(await screen.findByLabelText("Correo electrónico")).toHaveFocus();
    await user.type(
      screen.getByLabelText("Correo electrónico"),
      "  ana@minera.pe ",
    );
    await user.type(screen.getByLabelText("Contraseña"), " clave segura ");
    await user.click(screen.getByRole("button", { name: "Ingresar" }));

    await user.click(
      await screen.findByRole("button", { name: "Salir de Ana Quispe" }),
    );
    expect(server.bodies("POST /api/auth/login")).toEqual([
      { email: "ana@minera.pe", password: " clave segura " },
    ]);
    expect(
      await screen.findByRole("heading", { name: "Ingresar" }),
    ).toBeInTheDocument();
    expect(localStorage.getItem("tv-token")).toBeNull();
  });

  it("ends the session on the server without waiting for it", async () => {
    const logout = held();
    const server = installFakeServer({
      "GET /api/auth/me": () => json(ana.user),
      "POST /api/auth/logout": () => logout.reply,
    });
    await renderApp("t-ana");
    const user = userEvent.setup();

    await user.click(
      await screen.findByRole("button", { name: "Salir de Ana Quispe" }),
    );
    // Signed out here while the server has not answered, and no expiry notice
    // when it then refuses the token.
    expect(
      await screen.findByRole("heading", { name: "Ingresar" }),
    ).toBeInTheDocument();
    expect(localStorage.getItem("tv-token")).toBeNull();
    await waitFor(() =>
      expect(server.to("POST /api/auth/logout")).toHaveLength(1),
    );
    expect(server.to("POST /api/auth/logout")[0].headers.Authorization).toBe(
      "Bearer t-ana",
    );
    logout.release(json({ detail: "Token inválido" }, 401));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(screen.queryByText(/venció/)).not.toBeInTheDocument();
  });

  it("hides the expiry notice while a failure shows, and brings it back on the next try", async () => {
    const wrong = () => json({ detail: "Credenciales incorrectas" }, 401);
    const server = installFakeServer({
      "GET /api/auth/me": () => status(401),
      "POST /api/auth/login": wrong,
    });
    await renderApp("viejo");
    const user = userEvent.setup();
    await user.type(
      await screen.findByLabelText("Correo electrónico"),
      "ana@minera.pe",
    );
    await user.type(screen.getByLabelText("Contraseña"), "equivocada");

    await user.click(screen.getByRole("button", { name: "Ingresar" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Credenciales incorrectas",
    );
    expect(screen.queryByText(/venció/)).not.toBeInTheDocument();

    const login = held();
    server.on("POST /api/auth/login", () => login.reply);
    await user.click(screen.getByRole("button", { name: "Ingresar" }));
    expect(
      screen.getByText("Tu sesión venció. Vuelve a ingresar."),
    ).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Ingresar" })).toBeDisabled();
    login.release(wrong());
    expect(await screen.findByRole("alert")).toBeInTheDocument();
  });

  it.each([
    { field: "Correo electrónico", typed: { Contraseña: "clave1234" } },
    { field: "Contraseña", typed: { "Correo electrónico": "ana@minera.pe" } },
    {
      field: "Correo electrónico",
      typed: { "Correo electrónico": "ana", Contraseña: "clave1234" },
    },
  ])("does not send with $field unusable", async ({ typed }) => {
    const server = installFakeServer();
    await renderApp();
    const user = userEvent.setup();
    await screen.findByRole("heading", { name: "Ingresar" });
    for (const [label, text] of Object.entries(typed)) {
      await user.type(screen.getByLabelText(label), text);
    }

    await user.click(screen.getByRole("button", { name: "Ingresar" }));

    expect(server.requests).toHaveLength(0);
  });
});

describe("registration", () => {
  async function openRegistration() {
    await renderApp();
    const user = userEvent.setup();
    await user.click(
      await screen.findByRole("button", { name: "Crear una cuenta" }),
    );
    expect(screen.getByLabelText("Nombre completo")).toHaveFocus();
    return user;
  }

  async function fill(
    user: ReturnType<typeof userEvent.setup>,
    values: Record<string, string>,
  ) {
    for (const [label, text] of Object.entries(values)) {
      await user.type(screen.getByLabelText(label), text);
    }
    await user.click(screen.getByRole("button", { name: "Crear cuenta" }));
  }

  it.each([
    ["1234567", "1234567", "La contraseña debe tener al menos 8 caracteres."],
    ["corta", "otra", "La contraseña debe tener al menos 8 caracteres."],
    ["12345678", "12345679", "Las contraseñas no coinciden."],
  ])(
    "password %j repeated as %j gives %j without a call",
    async (password, repeat, message) => {
      const server = installFakeServer();
      const user = await openRegistration();

      await fill(user, {
        "Nombre completo": "Ana Quispe",
        "Correo electrónico": "ana@minera.pe",
        Contraseña: password,
        Repetir: repeat,
      });

      expect(screen.getByRole("alert")).toHaveTextContent(message);
      expect(server.bodies("POST /api/auth/register")).toEqual([]);
    },
  );

  it.each([
    [true, true],
    [false, false],
  ])("with firstAccount %s the first-account line shows: %s", async (first, shown) => {
    installFakeServer({
      "GET /api/auth/registration": () => json({ firstAccount: first }),
    });
    await openRegistration();
    const line = /la que crees será la del\s+administrador/;
    if (shown) expect(await screen.findByText(line)).toBeInTheDocument();
    else {
      await screen.findByRole("button", { name: "Crear cuenta" });
      expect(screen.queryByText(line)).not.toBeInTheDocument();
    }
  });

  it.each([
    { code: "", sent: {} },
    { code: " MINA-2025 ", sent: { inviteCode: "MINA-2025" } },
  ])("sends trimmed fields, invitation code $sent", async ({ code, sent }) => {
    const server = installFakeServer({
      "POST /api/auth/register": () => json(ana),
    });
    const user = await openRegistration();

    await fill(user, {
      "Nombre completo": " Ana Quispe ",
      Cargo: " Jefa de RR.HH. ",
      "Correo electrónico": " ana@minera.pe",
      Contraseña: " 12345678",
      Repetir: " 12345678",
      ...(code && { "Código de invitación (si te lo pidieron)": code }),
    });

    await screen.findByRole("button", { name: "Salir de Ana Quispe" });
    expect(server.bodies("POST /api/auth/register")).toEqual([
      {
        fullName: "Ana Quispe",
        email: "ana@minera.pe",
        password: " 12345678",
        jobTitle: "Jefa de RR.HH.",
        ...sent,
      },
    ]);
  });

  it("shows the server's text and goes back to sign in on request", async () => {
    installFakeServer({
      "POST /api/auth/register": () =>
        json({ detail: "El correo ya está registrado" }, 409),
    });
    const user = await openRegistration();

    await fill(user, {
      "Nombre completo": "Ana",
      "Correo electrónico": "ana@minera.pe",
      Contraseña: "12345678",
      Repetir: "12345678",
    });

    expect(await screen.findByRole("alert")).toHaveTextContent(
      "El correo ya está registrado",
    );
    await user.click(screen.getByRole("button", { name: "Ingresar" }));
    await waitFor(() =>
      expect(
        screen.getByRole("heading", { name: "Ingresar" }),
      ).toBeInTheDocument(),
    );
  });
});
