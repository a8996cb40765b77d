import type { Snapshot } from "../core/contract";
import type { ListFilters } from "./listing";

const DECISIONS = ["Pendiente de revisión", "Aprobado", "Rechazado", "Contratado"];
const AI_STATUSES = [
  "En cola",
  "Procesando",
  "Clasificado",
  "Error IA",
  "Sin texto",
  "Sin IA",
];

function Choice({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: string;
  options: [value: string, text: string][];
  onChange: (value: string) => void;
}) {
  return (
    <select
      className="tv-cand-filters__choice"
      aria-label={label}
      value={value}
      onChange={(event) => onChange(event.target.value)}
    >
      {options.map(([optionValue, text]) => (
        <option key={optionValue} value={optionValue}>
          {text}
        </option>
      ))}
    </select>
  );
}

export function FilterBar({
  snapshot,
  search,
  onSearch,
  filters,
  onFilters,
  textSearch,
  onTextSearch,
}: {
  snapshot: Snapshot;
  search: string;
  onSearch: (text: string) => void;
  filters: ListFilters;
  onFilters: (filters: ListFilters) => void;
  /** Words to find inside the CVs' text, on the server. */
  textSearch: string;
  onTextSearch: (text: string) => void;
}) {
  const set = (key: keyof ListFilters) => (value: string) =>
    onFilters({ ...filters, [key]: value });
  return (
    <div className="tv-cand-filters" role="search">
      <input
        type="search"
        className="tv-cand-filters__search"
        aria-label="Buscar postulaciones"
        placeholder="Buscar por nombre, DNI, carrera, especificación…"
        value={search}
        onChange={(event) => onSearch(event.target.value)}
      />
      <input
        type="search"
        className="tv-cand-filters__search"
        aria-label="Buscar en el texto de los CV"
        placeholder="Buscar en el texto de los CV: palabras, «frase», prefijo*"
        title="Todas las palabras deben estar en el CV; entre comillas, una frase; con * al final, palabras que empiezan así."
        value={textSearch}
        onChange={(event) => onTextSearch(event.target.value)}
      />
      <Choice
        label="Puesto"
        value={filters.positionId}
        onChange={set("positionId")}
        options={[
          ["all", "Todos los puestos"],
          ...snapshot.positions.map((p): [string, string] => [p.id, p.name]),
        ]}
      />
      <Choice
        label="Fuente"
        value={filters.sourceId}
        onChange={set("sourceId")}
        options={[
          ["all", "Todas las fuentes"],
          ...snapshot.jobBoards.map((b): [string, string] => [b.id, b.name]),
        ]}
      />
      <Choice
        label="Decisión"
        value={filters.decision}
        onChange={set("decision")}
        options={[
          ["all", "Toda decisión"],
          ...DECISIONS.map((d): [string, string] => [d, d]),
        ]}
      />
      <Choice
        label="Estado IA"
        value={filters.aiStatus}
        onChange={set("aiStatus")}
        options={[
          ["all", "Todo estado IA"],
          ...AI_STATUSES.map((s): [string, string] => [s, s]),
        ]}
      />
      <Choice
        label="Veredicto"
        value={filters.verdict}
        onChange={set("verdict")}
        options={[
          ["all", "Todo veredicto"],
          ["Pre-aprobado", "Pre-aprobado"],
          ["Pre-denegado", "Pre-denegado"],
          ["none", "Sin veredicto"],
        ]}
      />
    </div>
  );
}
