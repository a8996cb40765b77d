import { AuthProvider, SignInGate, useAuth } from "./core/auth";
import { Button, ToastArea } from "./core/kit";

function SignedIn() {
  const { user, signOut } = useAuth();
  return (
    <main style={{ padding: "2rem" }}>
      <h1>Trevanto</h1>
      <p>Sesión: {user?.fullName}</p>
      <Button onClick={signOut}>Cerrar sesión</Button>
    </main>
  );
}

export function App() {
  return (
    <AuthProvider>
      <SignInGate>
        <SignedIn />
      </SignInGate>
      <ToastArea />
    </AuthProvider>
  );
}
