import { AuditScreen, ReportsScreen, SettingsScreen } from "./admin";
import type { Sections } from "./core/shell";
import { autoSyncOnOpen } from "./sync";

/**
 * The application's sections: the screen of each section id, and what runs
 * when the shell opens. Each section's screen joins `screens` as it is
 * written; until then the shell says the section is not available yet.
 */
export const appSections: Sections = {
  screens: {
    reportes: ReportsScreen,
    bitacora: AuditScreen,
    configuracion: SettingsScreen,
  },
  onOpen: autoSyncOnOpen,
};
