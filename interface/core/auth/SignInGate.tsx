import { useState, type ReactNode } from "react";
import { Spinner } from "../kit";
import "./auth.css";
import { useAuth } from "./AuthProvider";
import { RegisterScreen } from "./RegisterScreen";
import { SignInScreen } from "./SignInScreen";

/** Shows the sign-in screens until someone is signed in, then `children`. */
export function SignInGate({ children }: { children: ReactNode }) {
  const { status } = useAuth();
  const [registering, setRegistering] = useState(false);

  if (status === "loading") {
    return (
      <div className="tv-page-spinner" role="status" aria-label="Cargando">
        <Spinner size={32} />
      </div>
    );
  }
  if (status === "authenticated") return children;
  return registering ? (
    <RegisterScreen onSignIn={() => setRegistering(false)} />
  ) : (
    <SignInScreen onRegister={() => setRegistering(true)} />
  );
}
