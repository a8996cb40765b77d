// What other sections may use from the assessments folder.
export { CoverageDonut, type CoverageDonutProps } from "./CoverageDonut";
export { KpiScreen } from "./KpiScreen";
export { TestsScreen } from "./TestsScreen";
