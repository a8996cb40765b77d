// The administration screens and the wipe dialog the shell opens.
import "./admin.css";
export { AccountsScreen } from "./AccountsScreen";
export { AuditScreen } from "./AuditScreen";
export { ReportsScreen } from "./ReportsScreen";
export { SettingsScreen } from "./SettingsScreen";
export { WipeDialog } from "./WipeDialog";
