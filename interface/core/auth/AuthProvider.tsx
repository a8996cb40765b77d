import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  type ReactNode,
} from "react";
import {
  ApiError,
  loadCurrentUser,
  logIn,
  logOut,
  registerAccount,
  type Registration,
} from "../api";
import type { AuthAnswer, User } from "../contract";
import { getToken, onUnauthorized, setToken } from "../session";

export type AuthStatus = "loading" | "anonymous" | "authenticated";

interface AuthState {
  status: AuthStatus;
  user: User | null;
  expiredNotice: string | null;
}

export interface Auth extends AuthState {
  signIn(email: string, password: string): Promise<void>;
  register(registration: Registration): Promise<void>;
  signOut(): void;
}

const EXPIRED = "Tu sesión venció. Vuelve a ingresar.";

const AuthContext = createContext<Auth | null>(null);

export function useAuth(): Auth {
  const auth = useContext(AuthContext);
  if (!auth) throw new Error("useAuth needs an AuthProvider above it");
  return auth;
}

/** Holds who is signed in; a 401 to a call with a token signs out. */
export function AuthProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<AuthState>({
    status: "loading",
    user: null,
    expiredNotice: null,
  });

  useEffect(
    () =>
      onUnauthorized((message) => {
        void setToken(null);
        setState({
          status: "anonymous",
          user: null,
          expiredNotice: message ?? EXPIRED,
        });
      }),
    [],
  );

  useEffect(() => {
    let live = true;
    const settle = (user: User | null) => {
      if (!live) return;
      setState((current) => ({
        ...current,
        status: user ? "authenticated" : "anonymous",
        user,
      }));
    };
    (async () => {
      if (!(await getToken())) return settle(null);
      try {
        settle(await loadCurrentUser());
      } catch (error) {
        if (error instanceof ApiError && error.status === 401) {
          await setToken(null);
        }
        settle(null);
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  const accept = useCallback(async (answer: AuthAnswer) => {
    await setToken(answer.accessToken);
    setState({
      status: "authenticated",
      user: answer.user,
      expiredNotice: null,
    });
  }, []);

  const signIn = useCallback(
    async (email: string, password: string) => {
      await accept(await logIn(email, password));
    },
    [accept],
  );

  const register = useCallback(
    async (registration: Registration) => {
      await accept(await registerAccount(registration));
    },
    [accept],
  );

  // The sign-out here never waits for the server: the session ends on this
  // device at once, and the server is asked to forget the token as well.
  const signOut = useCallback(() => {
    const ending = getToken();
    void setToken(null);
    setState((current) => ({ ...current, status: "anonymous", user: null }));
    void ending
      .then((token) => (token ? logOut(token) : undefined))
      .catch(() => undefined);
  }, []);

  const auth = useMemo(
    () => ({ ...state, signIn, register, signOut }),
    [state, signIn, register, signOut],
  );
  return <AuthContext.Provider value={auth}>{children}</AuthContext.Provider>;
}
