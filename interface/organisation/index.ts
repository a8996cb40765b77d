// The organisation screens: the chart with its position dialogs, and the
// requirements with their selection tray.
export { OrgChartScreen } from "./OrgChartScreen";
export { RequirementsScreen } from "./RequirementsScreen";
