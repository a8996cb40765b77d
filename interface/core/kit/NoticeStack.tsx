import type { ReactNode } from "react";
import "./NoticeStack.css";

/**
 * Where a screen's passing notices (an outcome, a pause, a run's progress)
 * show. They float over the top of what follows instead of taking room in
 * it, so one that comes or goes never moves a row from under the pointer.
 */
export function NoticeStack({ children }: { children: ReactNode }) {
  return (
    <div className="tv-notice-stack">
      <div className="tv-notice-stack__notices">{children}</div>
    </div>
  );
}
