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

/** Whole percent, halves upwards; 0 when there is nothing to divide by. */
export function percent(part: number, whole: number): number {
  return whole > 0 ? Math.round((part / whole) * 100) : 0;
}
