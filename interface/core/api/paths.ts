/** One path segment from an id, so no id can lead the path elsewhere. */
export function segment(id: string): string {
  return encodeURIComponent(id);
}

/** "?a=1&b=2" of the members that hold text, in the given order; "" if none. */
export function queryOf(members: [string, string | number | undefined][]) {
  const parts = members
    .filter(([, value]) => value !== undefined && String(value).trim() !== "")
    .map(
      ([name, value]) =>
        `${name}=${encodeURIComponent(String(value).trim())}`,
    );
  return parts.length > 0 ? `?${parts.join("&")}` : "";
}
