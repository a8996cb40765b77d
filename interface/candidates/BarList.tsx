import { barMaximum, barPercent, type BarItem } from "./listing";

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
    <section className="tv-bars" aria-label={title}>
      <h2 className="tv-bars__title">{title}</h2>
      <ul className="tv-bars__list">
        {items.map((item) => (
          <li key={item.label} className="tv-bars__item">
            <div className="tv-bars__line">
              <span className="tv-bars__label" title={item.label}>
                {item.label}
              </span>
              <span className="tv-bars__value">
                <strong>{item.value}</strong>
                {unit}
                {item.second && ` · ${item.second}`}
              </span>
            </div>
            <div className="tv-bars__track" aria-hidden="true">
              <div
                className={`tv-bars__fill tv-bars__fill--${item.colour ?? "orange"}`}
                style={{ width: `${barPercent(item.value, top)}%` }}
              />
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
