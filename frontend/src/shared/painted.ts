import * as React from 'react';

/**
 * False until the frame that first shows the caller has been painted, then
 * true: a part that can wait (a long table under a drawing) renders after
 * that paint instead of holding it back. A task queued from the frame's
 * animation callback runs once the frame is painted.
 */
export function usePainted(): boolean {
  const [painted, setPainted] = React.useState(false);
  React.useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setPainted(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  return painted;
}
