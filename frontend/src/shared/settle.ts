// Boxes whose value starts a folder walk: the walk follows the text only once
// typing pauses, or at once on Enter or when the box loses focus, so a typed
// path or number starts one scan instead of one per key.
import * as React from 'react';

export const SETTLE_MS = 400;

export interface SettledField {
  /** What the box shows. */
  text: string;
  /** What the scan uses: the text as it stood at the last pause, Enter or blur. */
  settled: string;
  /** Sets both at once, for changes that do not come from typing (a click, a place). */
  set: (value: string) => void;
  bind: {
    value: string;
    onChange: (e: { target: { value: string } }) => void;
    onKeyDown: (e: { key: string }) => void;
    onBlur: () => void;
  };
}

export function useSettledField(initial: string, delay = SETTLE_MS): SettledField {
  const [text, setText] = React.useState(initial);
  const [settled, setSettled] = React.useState(initial);
  const timer = React.useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = React.useRef(initial);

  const stop = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  React.useEffect(() => stop, []);

  const settleNow = () => {
    stop();
    setSettled(latest.current);
  };

  const set = React.useCallback((value: string) => {
    stop();
    latest.current = value;
    setText(value);
    setSettled(value);
  }, []);

  return {
    text,
    settled,
    set,
    bind: {
      value: text,
      onChange: (e) => {
        const v = e.target.value;
        latest.current = v;
        setText(v);
        stop();
        timer.current = setTimeout(() => {
          timer.current = null;
          setSettled(latest.current);
        }, delay);
      },
      onKeyDown: (e) => {
        if (e.key === 'Enter') settleNow();
      },
      onBlur: settleNow,
    },
  };
}

/** A number box's text as a query number: empty or not a number gives the fallback. */
export function numberOr(text: string, fallback: number): number {
  if (text.trim() === '') return fallback;
  const n = Number(text);
  return Number.isFinite(n) ? n : fallback;
}
