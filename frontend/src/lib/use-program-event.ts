import * as React from 'react';
import { listenEvent } from './bridge';
import type { Unlisten } from './ipc';

/**
 * Calls `handler` with each of the program's `event` while the caller is
 * mounted. A subscription that resolves after unmount is removed at once, so
 * a page left quickly keeps no listener.
 */
export function useProgramEvent<T>(event: string, handler: (payload: T) => void): void {
  const latest = React.useRef(handler);
  React.useEffect(() => {
    latest.current = handler;
  });
  React.useEffect(() => {
    let stop: Unlisten | null = null;
    let gone = false;
    void listenEvent<T>(event, (p) => latest.current(p)).then((un) => {
      if (gone) un();
      else stop = un;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [event]);
}
