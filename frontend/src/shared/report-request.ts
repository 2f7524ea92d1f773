// A report another page asks the Reports page to show: the kind is handed
// over here and taken by the Reports page when it shows (now, or when it
// is next drawn).
import * as React from 'react';

let wanted: string | null = null;
const listeners = new Set<() => void>();

/** Asks for a report of this kind; the caller then navigates to Reports. */
export function requestReport(kind: string): void {
  wanted = kind;
  for (const l of listeners) l();
}

/** The Reports page's side: calls `take` with each requested kind, once. */
export function useRequestedReport(take: (kind: string) => void): void {
  const latest = React.useRef(take);
  React.useEffect(() => {
    latest.current = take;
  });
  React.useEffect(() => {
    const hand = () => {
      if (wanted === null) return;
      const kind = wanted;
      wanted = null;
      latest.current(kind);
    };
    hand();
    listeners.add(hand);
    return () => {
      listeners.delete(hand);
    };
  }, []);
}
