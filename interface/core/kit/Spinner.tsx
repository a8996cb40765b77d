import { LoaderCircle } from "lucide-react";
import "./Spinner.css";

export function Spinner({ size = 16 }: { size?: number }) {
  return <LoaderCircle className="tv-spin" size={size} aria-hidden="true" />;
}

/** A spinning symbol followed by a text. */
export function BusyLabel({ children }: { children: React.ReactNode }) {
  return (
    <span className="tv-busy" role="status">
      <Spinner />
      {children}
    </span>
  );
}
