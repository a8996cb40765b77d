import type { PersonPatch } from "../core/api";
import type { Candidate, Id } from "../core/contract";
import { listText, parseListText } from "../core/text";

/** Empty, or text that spells no number, is null. */
export function numberFromText(text: string): number | null {
  const t = text.trim();
  if (t === "") return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** The person form's fields, as typed. */
export interface PersonFields {
  firstNames: string;
  lastNames: string;
  documentId: string;
  email: string;
  phone: string;
  age: string;
  originLocation: string;
  yearsWorked: string;
  career: string;
  university: string;
  languages: string;
  licenses: string;
  specifications: string;
  workHistorySummary: string;
}

const asText = (value: string | number | null | undefined) =>
  value === null || value === undefined ? "" : String(value);

export function personFieldsOf(c: Candidate): PersonFields {
  // A person known only by the full name shows it under "Nombres", so the
  // form never looks nameless and saving it keeps the name.
  const noParts = !asText(c.firstNames).trim() && !asText(c.lastNames).trim();
  return {
    firstNames: noParts ? c.fullName : asText(c.firstNames),
    lastNames: asText(c.lastNames),
    documentId: asText(c.documentId),
    email: asText(c.email),
    phone: asText(c.phone),
    age: asText(c.age),
    originLocation: asText(c.originLocation),
    yearsWorked: asText(c.yearsWorked),
    career: asText(c.career),
    university: asText(c.university),
    languages: listText(c.languages),
    licenses: listText(c.licenses),
    specifications: listText(c.specifications),
    workHistorySummary: asText(c.workHistorySummary),
  };
}

/** What saving the form sends; the full name only when the parts give one. */
export function personPatchOf(f: PersonFields): PersonPatch {
  const firstNames = f.firstNames.trim();
  const lastNames = f.lastNames.trim();
  const fullName = `${firstNames} ${lastNames}`.trim();
  return {
    firstNames,
    lastNames,
    ...(fullName ? { fullName } : {}),
    documentId: f.documentId.trim(),
    email: f.email.trim(),
    phone: f.phone.trim(),
    age: numberFromText(f.age),
    originLocation: f.originLocation.trim(),
    university: f.university.trim(),
    career: f.career.trim(),
    yearsWorked: numberFromText(f.yearsWorked),
    specifications: parseListText(f.specifications),
    languages: parseListText(f.languages),
    licenses: parseListText(f.licenses),
    workHistorySummary: f.workHistorySummary,
  };
}

/**
 * The applications of the possible duplicates: each entry is looked up as
 * an application id first, then as a person id; what matches nothing is
 * left out.
 */
export function possibleDuplicates(
  c: Candidate,
  byId: { get(id: Id): Candidate | undefined },
  candidates: readonly Candidate[],
): Candidate[] {
  const found: Candidate[] = [];
  for (const id of c.possibleSamePersonIds) {
    const match =
      byId.get(id) ?? candidates.find((other) => other.personId === id);
    if (match) found.push(match);
  }
  return found;
}
