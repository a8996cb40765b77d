import { WipeDialog } from "./admin";
import { AuthProvider, SignInGate } from "./core/auth";
import { ToastArea } from "./core/kit";
import { Shell } from "./core/shell";
import { appSections } from "./sections";

export function App() {
  return (
    <AuthProvider>
      <SignInGate>
        <Shell sections={appSections} WipeDialog={WipeDialog} />
      </SignInGate>
      <ToastArea />
    </AuthProvider>
  );
}
