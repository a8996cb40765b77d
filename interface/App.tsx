import { AuthProvider, SignInGate } from "./core/auth";
import { ToastArea } from "./core/kit";
import { Shell } from "./core/shell";
import { autoSyncOnOpen } from "./sync";

// Each section's screen joins `screens` as it is written.
export function App() {
  return (
    <AuthProvider>
      <SignInGate>
        <Shell onFirstSnapshot={autoSyncOnOpen} />
      </SignInGate>
      <ToastArea />
    </AuthProvider>
  );
}
