const OPEN = "\uE000";
const CLOSE = "\uE001";

/** The pieces of a snippet: plain text, and the words the search matched. */
export function snippetParts(snippet: string): { text: string; match: boolean }[] {
  const parts: { text: string; match: boolean }[] = [];
  let rest = snippet.replace(/\s+/g, " ");
  while (rest.length > 0) {
    const open = rest.indexOf(OPEN);
    if (open < 0) {
      parts.push({ text: rest, match: false });
      break;
    }
    if (open > 0) parts.push({ text: rest.slice(0, open), match: false });
    const close = rest.indexOf(CLOSE, open + 1);
    const end = close < 0 ? rest.length : close;
    parts.push({ text: rest.slice(open + 1, end), match: true });
    rest = close < 0 ? "" : rest.slice(close + 1);
  }
  return parts.filter((p) => p.text.length > 0);
}

/**
 * Where a CV matched a search of its text. The server sends plain text with
 * markers, never markup: the matched words become highlights here.
 */
export function CvSnippet({
  snippet,
  className,
}: {
  snippet: string;
  className?: string;
}) {
  return (
    <span className={`tv-cv-snippet${className ? ` ${className}` : ""}`}>
      {snippetParts(snippet).map((part, i) =>
        part.match ? <mark key={i}>{part.text}</mark> : <span key={i}>{part.text}</span>,
      )}
    </span>
  );
}
