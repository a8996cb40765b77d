import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { CatalogTest, Snapshot } from "../core/contract";
import { DialogHost } from "../core/shell/dialogs";
import { createSnapshotStore, SnapshotProvider } from "../core/snapshot";
import { makeCandidate, makeSnapshot } from "../core/testing/snapshot";
import { TestsScreen } from "./TestsScreen";

function testOf(id: string, name: string): CatalogTest {
  return {
    id,
    name,
    category: "Técnica Minera",
    targetArea: "Operaciones Mina",
    questions: ["a", "b", "c"],
    sourceFileName: null,
    durationMinutes: 25,
    passingScore: 75,
    createdAt: "2026-01-01T00:00:00Z",
  };
}

function show(snapshot: Snapshot, initialCandidateId: string | null = null) {
  const store = createSnapshotStore();
  const screenOf = (shown: Snapshot) => (
    <SnapshotProvider store={store}>
      <DialogHost>
        <TestsScreen
          snapshot={shown}
          refresh={async () => {}}
          navigate={() => {}}
          initialCandidateId={initialCandidateId}
          initialPositionId={null}
        />
      </DialogHost>
    </SnapshotProvider>
  );
  const view = render(screenOf(snapshot));
  return { rerender: (next: Snapshot) => view.rerender(screenOf(next)) };
}

const sendButton = () =>
  screen.getByRole("button", {
    name: /Marcar como Enviada|Sube primero un Excel/,
  });

// Role queries over the whole screen are slow in jsdom on a busy machine.
describe("Tests screen", { timeout: 20_000 }, () => {
  it("with no candidates and no tests, offers nothing to send or score", () => {
    show(makeSnapshot());
    expect(screen.getByLabelText("Persona evaluada")).toBeEmptyDOMElement();
    expect(sendButton()).toHaveTextContent("Sube primero un Excel");
    expect(sendButton()).toBeDisabled();
    expect(
      screen.getByRole("button", { name: /Subir Excel resuelto de candidato/ }),
    ).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Responder Test" }));
    expect(screen.getByRole("button", { name: "Cerrar Test" })).toBeInTheDocument();
    expect(screen.queryByText(/Cuestionario Rápido/)).not.toBeInTheDocument();
    expect(
      screen.getByText("Selecciona un candidato de la tabla o registra uno nuevo."),
    ).toBeInTheDocument();
    expect(
      screen.getByRole("option", {
        name: "Detectar nombre automáticamente desde el Excel subido",
      }),
    ).toBeInTheDocument();
  });

  it("keeps the selections valid as the snapshot changes", () => {
    const luis = makeCandidate({ id: "c1", fullName: "Luis Mamani" });
    const rosa = makeCandidate({ id: "c2", fullName: "Rosa Quispe" });
    const tests = [testOf("t1", "Voladura"), testOf("t2", "Altura")];
    const { rerender } = show(
      makeSnapshot({ candidates: [luis, rosa], testCatalog: tests }),
      "c2",
    );
    const testPicker = screen.getByLabelText("Prueba de la base de datos (2)");
    expect(testPicker).toHaveValue("t1");
    expect(screen.getByLabelText("Persona evaluada")).toHaveValue("c2");

    fireEvent.change(testPicker, { target: { value: "t2" } });
    expect(sendButton()).toHaveTextContent("Marcar como Enviada");
    // The chosen test leaves the catalogue, the chosen person the list.
    rerender(makeSnapshot({ candidates: [luis], testCatalog: [tests[0]] }));
    expect(screen.getByLabelText("Prueba de la base de datos (1)")).toHaveValue("t1");
    expect(screen.getByLabelText("Persona evaluada")).toHaveValue("c1");

    fireEvent.change(screen.getByLabelText("Prueba de la base de datos (1)"), {
      target: { value: "" },
    });
    expect(sendButton()).toHaveTextContent("Sube primero un Excel");
    expect(sendButton()).toBeDisabled();
    // An empty choice stays empty when the catalogue changes.
    rerender(makeSnapshot({ candidates: [luis], testCatalog: tests }));
    expect(screen.getByLabelText("Prueba de la base de datos (2)")).toHaveValue("");
  });

  it("shows the latest result, its pass mark, and the radar with the values given", () => {
    const scored = makeCandidate({
      psychEvaluation: {
        status: "Completada",
        accessCode: "QX7K2M",
        testBatteryName: "Batería",
        scores: {
          estabilidadEmocional: 120,
          toleranciaFaenaAltura: -5,
          apegoSeguridadHSEC: 80,
          trabajoEquipo: 60,
          razonamientoOperativo: 75,
        },
        averageScore: 66,
        aptitudeLevel: "Apto",
        aiPsychObservation: "Perfil estable.",
      },
      excelTestResults: [
        {
          testId: "t1",
          testName: "Voladura",
          fileName: "v.xlsx",
          uploadedAt: "2026-01-02 10:00",
          uploadedBy: "Ana",
          answeredCount: 2,
          totalQuestions: 3,
          concreteCount: 1,
          autoComputedScore: 55,
          passingScore: undefined as unknown as number,
          passed: false,
          concreteVerdict: "Resultados Parciales",
          aiAnalysis: "Análisis automático (sin IA): faltan detalles.",
          aiModel: null,
          parsedRows: [{ item: "¿Permiso?", answer: "PETAR", score: 100, concrete: true }],
        },
      ],
    });
    show(makeSnapshot({ candidates: [scored] }));
    const report = screen.getByRole("region", {
      name: "Reporte de Puntuaciones y Resultados — Luis Mamani",
    });
    expect(
      within(report).getByText(/No aprobada/).parentElement,
    ).toHaveTextContent("No aprobada · puntaje mínimo exigido: —");
    expect(within(report).getByText("55/100 (2/3 ítems)")).toBeInTheDocument();
    const radar = within(report).getByRole("img", {
      name: "Perfil psicométrico de 5 dimensiones comparado con estándar minero",
    });
    // Clamped on the canvas, told as given.
    expect(radar.querySelector(".tv-as-radar__candidate")).toHaveAttribute(
      "points",
      "140.0,68.0 140.0,140.0 173.9,186.6 114.6,174.9 88.6,123.3",
    );
    expect(within(radar).getByText("120")).toBeInTheDocument();
    expect(within(radar).getByText("-5")).toBeInTheDocument();
    const row = screen.getAllByRole("row").find((r) => r.textContent?.includes("Luis Mamani"));
    expect(row).toHaveTextContent("Resultados Parciales (55/100)");
    expect(row).toHaveTextContent("66/100");
  });
});
