import { useState, type FormEvent } from "react";
import { useAction } from "../useAction";
import { Button, Field, Notice } from "../kit";
import { AuthFrame, SwitchLine } from "./AuthFrame";
import { useAuth } from "./AuthProvider";

export function SignInScreen({ onRegister }: { onRegister: () => void }) {
  const { signIn, expiredNotice } = useAuth();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const { run, busy } = useAction(setError);

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError(null);
    await run(() => signIn(email.trim(), password));
  }

  return (
    <AuthFrame
      title="Ingresar"
      subtitle="Usa tu cuenta de Trevanto para continuar."
    >
      <form className="tv-auth__form" onSubmit={submit}>
        {expiredNotice && !error && (
          <Notice kind="warning">{expiredNotice}</Notice>
        )}
        {error && <Notice kind="error">{error}</Notice>}
        <Field label="Correo electrónico">
          <input
            type="email"
            required
            autoFocus
            autoComplete="username"
            placeholder="nombre@empresa.com"
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
        </Field>
        <Field label="Contraseña">
          <input
            type="password"
            required
            autoComplete="current-password"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </Field>
        <Button type="submit" variant="primary" fullWidth loading={busy}>
          Ingresar
        </Button>
      </form>
      <SwitchLine
        question="¿No tienes cuenta?"
        action="Crear una cuenta"
        onClick={onRegister}
      />
    </AuthFrame>
  );
}
