const collator = new Intl.Collator("es");

/** Spanish order: accents and case matter less than letters; ñ after n. */
export function compareEs(a: string, b: string): number {
  return collator.compare(a, b);
}

/** Splits typed text at commas, semicolons and line breaks. */
export function parseListText(text: string): string[] {
  return text
    .split(/[,;\r\n]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

export function listText(items: readonly string[] | null | undefined): string {
  return (items ?? []).join(", ");
}

/**
 * The share `part` is of `whole`, the one rule for every figure and bar: in
 * whole percent, halves upwards, held to 0–100; 0 when there is nothing to
 * divide by. Multiplying first keeps exact halves exact (29 of 200 is 15).
 */
export function percent(part: number, whole: number): number {
  if (!(whole > 0) || !Number.isFinite(part)) return 0;
  return Math.min(100, Math.max(0, Math.round((part * 100) / whole)));
}

/** The Word sheet of an application: "Ficha_Ana_María_Ruiz.doc". */
export function sheetFileName(fullName: string): string {
  return `Ficha_${fullName.trim().replace(/\s+/g, "_")}.doc`;
}
