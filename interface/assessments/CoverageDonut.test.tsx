import { render, screen } from "@testing-library/react";
import { expect, it } from "vitest";
import { CoverageDonut } from "./CoverageDonut";

it("names the chart and gives its figures as text", () => {
  render(
    <CoverageDonut
      percent={137}
      title="Cobertura Global de Vacantes"
      centreText="137%"
      centreSubtext="11/8 plazas"
      filledValue="11 cubiertas"
      remainingValue="0 pendientes"
    />,
  );
  expect(
    screen.getByRole("figure", { name: "Cobertura Global de Vacantes" }),
  ).toBeInTheDocument();
  expect(
    screen.getByRole("img", {
      name: "Cobertura Global de Vacantes: 137%, 11/8 plazas",
    }),
  ).toBeInTheDocument();
  expect(screen.getByText("11 cubiertas")).toBeInTheDocument();
  expect(screen.getByText("0 pendientes")).toBeInTheDocument();
});
