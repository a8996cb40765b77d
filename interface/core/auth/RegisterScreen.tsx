import { useState, type FormEvent } from "react";
import { loadRegistrationInfo } from "../api";
import { useAction } from "../useAction";
import { useSideFetch } from "../useSideFetch";
import { Button, Field, Notice } from "../kit";
import { AuthFrame, SwitchLine } from "./AuthFrame";
import { useAuth } from "./AuthProvider";

const EMPTY_FORM = {
  fullName: "",
  jobTitle: "",
  email: "",
  password: "",
  repeat: "",
  inviteCode: "",
};

type RegisterForm = typeof EMPTY_FORM;

/** The first rule the typed passwords break, if any. */
export function passwordProblem({
  password,
  repeat,
}: RegisterForm): string | null {
  if (password.length < 8)
    return "La contraseña debe tener al menos 8 caracteres.";
  if (password !== repeat) return "Las contraseñas no coinciden.";
  return null;
}

/** Whether the server has no account yet; false until it says so. */
function useFirstAccount(): boolean {
  return useSideFetch(loadRegistrationInfo, []).data?.firstAccount === true;
}

export function RegisterScreen({ onSignIn }: { onSignIn: () => void }) {
  const { register } = useAuth();
  const firstAccount = useFirstAccount();
  const [form, setForm] = useState(EMPTY_FORM);
  const [error, setError] = useState<string | null>(null);
  const { run, busy } = useAction(setError);

  const bind = (name: keyof RegisterForm) => ({
    value: form[name],
    onChange: (event: React.ChangeEvent<HTMLInputElement>) =>
      setForm((current) => ({ ...current, [name]: event.target.value })),
  });

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError(null);
    const problem = passwordProblem(form);
    if (problem) return setError(problem);
    await run(() =>
      register({
        fullName: form.fullName.trim(),
        email: form.email.trim(),
        password: form.password,
        jobTitle: form.jobTitle.trim(),
        inviteCode: form.inviteCode.trim() || undefined,
      }),
    );
  }

  return (
    <AuthFrame
      title="Crear cuenta"
      subtitle="Registra tu usuario para acceder al sistema."
    >
      <form className="tv-auth__form" onSubmit={submit}>
        {firstAccount && (
          <Notice kind="info">
            Este servidor aún no tiene cuentas: la que crees será la del
            administrador y no necesita código de invitación.
          </Notice>
        )}
        {error && <Notice kind="error">{error}</Notice>}
        <Field label="Nombre completo">
          <input required autoFocus autoComplete="name" {...bind("fullName")} />
        </Field>
        <Field label="Cargo">
          <input
            autoComplete="organization-title"
            placeholder="Ej. Jefe de RR.HH."
            {...bind("jobTitle")}
          />
        </Field>
        <Field label="Correo electrónico">
          <input
            type="email"
            required
            autoComplete="email"
            placeholder="nombre@empresa.com"
            {...bind("email")}
          />
        </Field>
        <div className="tv-auth__pair">
          <Field label="Contraseña">
            <input
              type="password"
              required
              autoComplete="new-password"
              {...bind("password")}
            />
          </Field>
          <Field label="Repetir">
            <input
              type="password"
              required
              autoComplete="new-password"
              {...bind("repeat")}
            />
          </Field>
        </div>
        <Field label="Código de invitación (si te lo pidieron)">
          <input autoComplete="off" {...bind("inviteCode")} />
        </Field>
        <Button type="submit" variant="primary" fullWidth loading={busy}>
          Crear cuenta
        </Button>
      </form>
      <SwitchLine
        question="¿Ya tienes cuenta?"
        action="Ingresar"
        onClick={onSignIn}
      />
    </AuthFrame>
  );
}
