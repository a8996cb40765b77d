import { percent } from "../core/text";
import { barMaximum, type BarItem } from "./listing";

/** Labelled values, each over a thin track filled to its share of the top. */
export function BarList({
  title,
  items,
  unit,
  maximum,
}: {
  title: string;
  items: readonly BarItem[];
  unit: string;
  maximum?: number;
}) {
  const top = barMaximum(items, maximum);
  return (
    <section className="tv-cand-bars" aria-label={title}>
      <h2 className="tv-cand-bars__title">{title}</h2>
      <ul className="tv-cand-bars__list">
        {items.map((item) => (
          <li key={item.label} className="tv-cand-bars__item">
            <div className="tv-cand-bars__line">
              <span className="tv-cand-bars__label" title={item.label}>
                {item.label}
              </span>
              <span className="tv-cand-bars__value">
                <strong>{item.value}</strong>
                {unit}
                {item.second && ` · ${item.second}`}
              </span>
            </div>
            <div className="tv-cand-bars__track" aria-hidden="true">
              <div
                className={`tv-cand-bars__fill tv-cand-bars__fill--${item.colour ?? "orange"}`}
                style={{ width: `${percent(item.value, top)}%` }}
              />
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
