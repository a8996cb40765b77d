import type { PositionFields } from "../core/api";
import type { Position } from "../core/contract";
import { compareEs } from "../core/text";
import { positionFolderName } from "../sync";

export { positionFolderName };

export const DEFAULT_AREAS = [
  "Gerencia General",
  "Operaciones Mina",
  "Planta de Procesos",
  "Mantenimiento",
  "Seguridad y Salud (HSEC)",
  "Medio Ambiente",
  "Recursos Humanos",
  "Administración y Finanzas",
  "Logística",
  "Geología",
];

/** The editor's texts, as typed. */
export interface PositionForm {
  name: string;
  area: string;
  folder: string;
  description: string;
  requiredSkills: string;
  technicalSpecifications: string;
  minYears: string;
  educationProfile: string;
}

export function formOf(position: Position | null, parent: Position | null): PositionForm {
  return {
    name: position?.name ?? "",
    area: position?.area ?? parent?.area ?? "",
    folder: position?.folderName ?? "",
    description: position?.description ?? "",
    requiredSkills: position?.requiredSkills ?? "",
    technicalSpecifications: position?.technicalSpecifications ?? "",
    minYears: position ? String(position.minYearsExperience ?? 0) : "0",
    educationProfile: position?.educationProfile ?? "",
  };
}

export function areaSuggestions(positions: readonly Position[]): string[] {
  const areas = new Set(DEFAULT_AREAS);
  for (const p of positions) if (p.area) areas.add(p.area);
  return [...areas].sort(compareEs);
}

/** The years as the editor reads them: the leading digits, "0" when empty. */
function wholeYears(text: string): number {
  return parseInt(text.trim() === "" ? "0" : text, 10);
}

/** The body to send, or the first rule the form breaks. */
export function positionBody(
  form: PositionForm,
): { fields: PositionFields } | { error: string } {
  const name = form.name.trim();
  const area = form.area.trim();
  const folderName = positionFolderName(form.folder);
  const years = wholeYears(form.minYears);
  if (!name) return { error: "Escribe el nombre del puesto." };
  if (!area) return { error: "Indica el área del puesto." };
  if (!folderName)
    return { error: "La carpeta no es válida: usa letras o números." };
  if (Number.isNaN(years) || years < 0 || years > 60)
    return { error: "Los años mínimos deben estar entre 0 y 60." };
  return {
    fields: {
      name,
      area,
      folderName,
      description: form.description.trim(),
      requiredSkills: form.requiredSkills.trim(),
      technicalSpecifications: form.technicalSpecifications.trim(),
      minYearsExperience: years,
      educationProfile: form.educationProfile.trim(),
    },
  };
}
