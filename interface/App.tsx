import "./App.css";
import { hasBridge } from "./core/host";

export function App() {
  return (
    <main className="welcome">
      <section className="welcome__card">
        <h1 className="welcome__title">Trevanto</h1>
        <p className="welcome__lead">
          Cliente de escritorio del servidor de reclutamiento.
        </p>
        <p className="welcome__mode">
          {hasBridge() ? "Modo escritorio" : "Modo navegador"}
        </p>
      </section>
    </main>
  );
}
