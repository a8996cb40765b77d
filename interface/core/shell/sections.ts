import type { ComponentType } from "react";
import type { Id, Snapshot } from "../contract";

export type SectionId =
  | "candidatos"
  | "organigrama"
  | "requerimientos"
  | "carpeta"
  | "psicologicas"
  | "procesos"
  | "reportes"
  | "bitacora"
  | "configuracion"
  | "cuentas";

export interface Section {
  id: SectionId;
  label: string;
  inMenu: boolean;
}

export const SECTIONS: readonly Section[] = [
  { id: "candidatos", label: "Candidatos", inMenu: false },
  { id: "organigrama", label: "Organigrama", inMenu: false },
  { id: "requerimientos", label: "Requerimientos", inMenu: false },
  { id: "carpeta", label: "Carpeta de CVs", inMenu: false },
  { id: "psicologicas", label: "Pruebas", inMenu: false },
  { id: "procesos", label: "Procesos KPI", inMenu: true },
  { id: "reportes", label: "Reportes", inMenu: true },
  { id: "bitacora", label: "Bitácora", inMenu: true },
  { id: "configuracion", label: "Configuración", inMenu: true },
  { id: "cuentas", label: "Cuentas", inMenu: true },
];

export type Navigate = (
  section: SectionId,
  initialCandidateId?: Id,
  initialPositionId?: Id,
) => void;

/** What every section's screen receives from the shell. */
export interface ScreenProps {
  snapshot: Snapshot;
  refresh: () => Promise<void>;
  navigate: Navigate;
  initialCandidateId: Id | null;
  initialPositionId: Id | null;
}

export type Screens = Partial<Record<SectionId, ComponentType<ScreenProps>>>;

/** What the application puts into the shell: the screens and the start. */
export interface Sections {
  screens: Screens;
  /**
   * Runs once, with the first snapshot the shell holds after it opens;
   * `refresh` loads the snapshot again.
   */
  onOpen?: (snapshot: Snapshot, refresh: () => Promise<void>) => void;
}

export interface WipeDialogProps {
  onClose: () => void;
  /** After the wipe's answer was applied. */
  onDone: () => void;
}
