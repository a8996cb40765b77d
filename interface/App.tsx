import { AuthProvider, SignInGate } from "./core/auth";
import { ToastArea } from "./core/kit";
import { Shell } from "./core/shell";

// Each section's screen joins `screens` as it is written; the CV folder
// sync will start from the shell's first-snapshot hook.
export function App() {
  return (
    <AuthProvider>
      <SignInGate>
        <Shell />
      </SignInGate>
      <ToastArea />
    </AuthProvider>
  );
}
