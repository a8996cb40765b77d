/** The server's own text when it refuses an address. */
export const EMAIL_REFUSED = "El correo electrónico no es válido.";

/**
 * The server's rule, so the form refuses exactly what the server would:
 * one "@" not at the start, a dot at least two characters after it with
 * something behind, no white space. Blank means no address and passes.
 */
export function emailAccepted(typed: string): boolean {
  const e = typed.trim();
  if (e === "") return true;
  const at = e.indexOf("@");
  if (at <= 0 || e.indexOf("@", at + 1) !== -1) return false;
  const dot = e.indexOf(".", at + 2);
  return dot !== -1 && dot + 1 < e.length && !/[ \t\r\n]/.test(e);
}
