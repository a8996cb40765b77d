import { BarList } from "../core/kit";
import { percent } from "../core/text";
import { barMaximum, type BarItem } from "./listing";

/** A side panel of counts, each bar filled to its share of the largest. */
export function SummaryBars({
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
      <BarList
        compact
        bars={items.map((item) => ({
          key: item.label,
          label: item.label,
          title: item.label,
          figure: (
            <>
              <strong>{item.value}</strong>
              {unit}
              {item.second && ` · ${item.second}`}
            </>
          ),
          share: percent(item.value, top),
          tone: item.colour,
        }))}
      />
    </section>
  );
}
