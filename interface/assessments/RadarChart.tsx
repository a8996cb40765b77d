import { useId } from "react";
import type { PsychScores } from "../core/contract";
import {
  RADAR,
  radarLabel,
  radarPoint,
  radarPolygon,
} from "./geometry";
import "./charts.css";

const AXES: readonly { name: string; key: keyof PsychScores }[] = [
  { name: "Estabilidad", key: "estabilidadEmocional" },
  { name: "Altura 14x7", key: "toleranciaFaenaAltura" },
  { name: "HSEC", key: "apegoSeguridadHSEC" },
  { name: "Equipo", key: "trabajoEquipo" },
  { name: "Razonam.", key: "razonamientoOperativo" },
];

const DESCRIPTION =
  "Perfil psicométrico de 5 dimensiones comparado con estándar minero";

const GRID = "var(--color-border)";
const ACCENT = "var(--color-accent)";

function everyAxis(value: number): number[] {
  return AXES.map(() => value);
}

/**
 * The person's five psychometric scores against the mine's benchmark.
 * Values outside 0–100 are drawn at the edge; the labels keep the value.
 */
export function RadarChart({ scores }: { scores: PsychScores }) {
  const descriptionId = useId();
  const values = AXES.map((axis) => scores[axis.key]);
  const n = AXES.length;
  return (
    <figure className="tv-as-chart tv-as-radar">
      <svg
        className="tv-as-radar__canvas"
        viewBox={`0 0 ${RADAR.size} ${RADAR.size}`}
        width={RADAR.size}
        height={RADAR.size}
        role="img"
        aria-labelledby={descriptionId}
      >
        <title id={descriptionId}>{DESCRIPTION}</title>
        {RADAR.rings.map((ring) => (
          <polygon
            key={ring}
            points={radarPolygon(everyAxis(ring))}
            fill="none"
            stroke={GRID}
            strokeWidth={1}
          />
        ))}
        {AXES.map((axis, i) => {
          const [x, y] = radarPoint(i, n, 100);
          return (
            <line
              key={axis.key}
              x1={RADAR.centre}
              y1={RADAR.centre}
              x2={x}
              y2={y}
              stroke={GRID}
              strokeWidth={1}
            />
          );
        })}
        <polygon
          points={radarPolygon(everyAxis(RADAR.benchmark))}
          fill="none"
          stroke="var(--color-grey-series)"
          strokeWidth={1.5}
          strokeDasharray="4 3"
        />
        <polygon
          className="tv-as-radar__candidate"
          points={radarPolygon(values)}
          fill={ACCENT}
          fillOpacity={0.22}
          stroke={ACCENT}
          strokeWidth={2}
        />
        {values.map((value, i) => {
          const [x, y] = radarPoint(i, n, value);
          return <circle key={AXES[i].key} cx={x} cy={y} r={3.5} fill={ACCENT} />;
        })}
        {AXES.map((axis, i) => {
          const label = radarLabel(i, n);
          return (
            <g key={axis.key} textAnchor={label.anchor}>
              <text x={label.x} y={label.nameY} className="tv-as-radar__name">
                {axis.name}
              </text>
              <text x={label.x} y={label.valueY} className="tv-as-radar__value">
                {values[i]}
              </text>
            </g>
          );
        })}
      </svg>
      <figcaption className="tv-as-chart-legend">
        <span className="tv-as-chart-legend__item">
          <span
            className="tv-as-chart-swatch"
            style={{ background: ACCENT }}
            aria-hidden="true"
          />
          Candidato
        </span>
        <span className="tv-as-chart-legend__item">
          <span className="tv-as-radar__dash" aria-hidden="true" />
          Estándar Faena ({RADAR.benchmark} pts)
        </span>
      </figcaption>
      <ul className="tv-visually-hidden">
        {AXES.map((axis, i) => (
          <li key={axis.key}>
            {axis.name}: {values[i]}
          </li>
        ))}
      </ul>
    </figure>
  );
}
