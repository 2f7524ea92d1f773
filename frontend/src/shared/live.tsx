// Elements that follow the live samples of the store by themselves: a sample
// rewrites the texts and bars whose value changed, without a render of the
// page or of the element's own tree.
import * as React from 'react';
import { useUiStore, type UiState } from '@/lib/store';
import { cn } from '@/lib/utils';

type Select<T> = (s: UiState) => T;

/**
 * The band of the page a live element sits in. WebKit without compositing
 * repaints the whole bounding box of a frame's many small changes, so a
 * sample that changes figures from the top of the page to its bottom paints
 * nearly the whole page; written band by band, one frame each, it paints
 * only the bands. Band 0 (the default) is written at once; each higher band
 * in its own frame after it, lowest first.
 */
export const LiveZone = React.createContext(0);

const waiting = new Map<number, Set<() => void>>();
let stepping = false;

function step() {
  if (waiting.size === 0) {
    stepping = false;
    return;
  }
  const zone = Math.min(...waiting.keys());
  const runs = waiting.get(zone) ?? new Set();
  waiting.delete(zone);
  for (const run of runs) run();
  requestAnimationFrame(step);
}

/**
 * Runs `run` at once for band 0, else in the band's own frame: the first
 * frame after now is band 0's (what was written at once), so the bands
 * start one frame later. A run queued twice runs once.
 */
export function inZone(zone: number, run: () => void) {
  if (zone <= 0 || typeof requestAnimationFrame === 'undefined') {
    run();
    return;
  }
  let runs = waiting.get(zone);
  if (!runs) waiting.set(zone, (runs = new Set()));
  runs.add(run);
  if (stepping) return;
  stepping = true;
  requestAnimationFrame(() => requestAnimationFrame(step));
}

/** Takes back a run queued by `inZone` (its element goes). */
export function dropFromZone(run: () => void) {
  for (const [zone, runs] of waiting) {
    runs.delete(run);
    if (runs.size === 0) waiting.delete(zone);
  }
}

/**
 * Hands `apply` each new value `select` gives of the store's state, outside
 * React, in the frame of its band (`LiveZone`); a render with a new `select`
 * hands over its value at once, when it differs.
 */
export function useLive<T>(select: Select<T>, apply: (v: T) => void) {
  const zone = React.useContext(LiveZone);
  const sel = React.useRef(select);
  const act = React.useRef(apply);
  const last = React.useRef<{ v: T } | null>(null);
  // The value a sample gave, waiting for its band's frame.
  const pending = React.useRef<{ v: T } | null>(null);
  const [flush] = React.useState(() => () => {
    const p = pending.current;
    pending.current = null;
    if (p) act.current(p.v);
  });
  React.useLayoutEffect(() => {
    sel.current = select;
    act.current = apply;
    if (!last.current) return;
    const v = select(useUiStore.getState());
    if (Object.is(v, last.current.v)) return;
    last.current = { v };
    pending.current = null;
    dropFromZone(flush);
    apply(v);
  });
  React.useEffect(() => {
    const first = sel.current(useUiStore.getState());
    last.current = { v: first };
    act.current(first);
    const off = useUiStore.subscribe((s) => {
      const v = sel.current(s);
      if (last.current && Object.is(v, last.current.v)) return;
      last.current = { v };
      pending.current = { v };
      inZone(zone, flush);
    });
    return () => {
      off();
      pending.current = null;
      dropFromZone(flush);
    };
  }, [zone, flush]);
}

/** The value now, for the first render; later values are written by `useLive`. */
function useFirst<T>(select: Select<T>): T {
  const [first] = React.useState(() => select(useUiStore.getState()));
  return first;
}

const NO_TONE: Select<string> = () => '';

/** A text of the live state; `tone` gives extra classes that follow it too. */
export function LiveText({
  text,
  tone = NO_TONE,
  className,
  testId,
  titled = false,
}: {
  text: Select<string>;
  tone?: Select<string>;
  className?: string;
  testId?: string;
  /** The text is its tooltip too (for a text cut with an ellipsis). */
  titled?: boolean;
}) {
  const ref = React.useRef<HTMLSpanElement>(null);
  const first = useFirst(text);
  const firstTone = useFirst(tone);
  useLive(text, (t) => {
    if (!ref.current || ref.current.textContent === t) return;
    ref.current.textContent = t;
    if (titled) ref.current.title = t;
  });
  useLive(tone, (c) => {
    const name = cn(className, c);
    if (ref.current && ref.current.className !== name) ref.current.className = name;
  });
  return (
    <span ref={ref} className={cn(className, firstTone)} data-testid={testId} title={titled ? first : undefined}>
      {first}
    </span>
  );
}

const percentOf = (v: number | null) => (v === null || !Number.isFinite(v) ? 0 : Math.min(100, Math.max(0, v)));

/** A progress bar of a live share (0–100; null for none), toned by `tone`. */
export function LiveBar({ value, tone, label }: { value: Select<number | null>; tone: (v: number | null) => string; label?: string }) {
  const bar = React.useRef<HTMLDivElement>(null);
  const fill = React.useRef<HTMLDivElement>(null);
  const first = useFirst(value);
  useLive(value, (v) => {
    const pct = percentOf(v);
    // Equal values are not written again: a rewrite still restyles the bar.
    if (fill.current) {
      const width = `${pct}%`;
      if (fill.current.style.width !== width) fill.current.style.width = width;
      const name = cn('h-full rounded-full', tone(v));
      if (fill.current.className !== name) fill.current.className = name;
    }
    const now = String(Math.round(pct));
    if (bar.current && bar.current.getAttribute('aria-valuenow') !== now) bar.current.setAttribute('aria-valuenow', now);
  });
  return (
    <div
      ref={bar}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(percentOf(first))}
      className="relative h-2 w-full overflow-hidden rounded-full bg-foreground/7"
    >
      <div ref={fill} className={cn('h-full rounded-full', tone(first))} style={{ width: `${percentOf(first)}%` }} />
    </div>
  );
}
