type DateInput = string | null | undefined;

// Fixed to es-PE and the 24-hour clock so the machine's locale never shows.
const dateTime = new Intl.DateTimeFormat("es-PE", {
  day: "2-digit",
  month: "2-digit",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  hourCycle: "h23",
});
const shortDate = new Intl.DateTimeFormat("es-PE", { dateStyle: "short" });
const numericDate = new Intl.DateTimeFormat("es-PE");
const timeOfDay = new Intl.DateTimeFormat("es-PE", {
  hour: "2-digit",
  minute: "2-digit",
  hourCycle: "h23",
});

function formatWith(
  value: DateInput,
  empty: string,
  format: (date: Date) => string,
): string {
  if (!value) return empty;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? value : format(date);
}

/** 05/01/2025, 07:03 */
export function formatDateTime(value: DateInput): string {
  return formatWith(value, "—", (date) => dateTime.format(date));
}

/** 5/01/25, 07:03 */
export function formatShortDateTime(value: DateInput): string {
  return formatWith(
    value,
    "—",
    (date) => `${shortDate.format(date)}, ${timeOfDay.format(date)}`,
  );
}

/** 5/1/2025 */
export function formatDate(value: DateInput): string {
  return formatWith(value, "—", (date) => numericDate.format(date));
}

/** 07:03 */
export function formatTime(value: DateInput): string {
  return formatWith(value, "", (date) => timeOfDay.format(date));
}
