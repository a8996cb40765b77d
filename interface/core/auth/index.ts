export {
  AuthProvider,
  useAuth,
  type Auth,
  type AuthStatus,
} from "./AuthProvider";
export { SignInGate } from "./SignInGate";
