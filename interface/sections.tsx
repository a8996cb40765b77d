import {
  AccountsScreen,
  AuditScreen,
  ReportsScreen,
  SettingsScreen,
} from "./admin";
import { KpiScreen, TestsScreen } from "./assessments";
import { CandidatesScreen } from "./candidates";
import type { Sections } from "./core/shell";
import { CvFolderScreen } from "./cvfolder";
import { OrgChartScreen, RequirementsScreen } from "./organisation";
import { autoSyncOnOpen } from "./sync";

/**
 * The application's sections: the screen of each section id, and what runs
 * when the shell opens. Each section's screen joins `screens` as it is
 * written; until then the shell says the section is not available yet.
 */
export const appSections: Sections = {
  screens: {
    candidatos: CandidatesScreen,
    organigrama: OrgChartScreen,
    requerimientos: RequirementsScreen,
    carpeta: CvFolderScreen,
    psicologicas: TestsScreen,
    procesos: KpiScreen,
    reportes: ReportsScreen,
    bitacora: AuditScreen,
    configuracion: SettingsScreen,
    cuentas: AccountsScreen,
  },
  onOpen: autoSyncOnOpen,
};
