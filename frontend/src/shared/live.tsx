// Elements that follow the live samples of the store by themselves: a sample
// rewrites the texts and bars whose value changed, without a render of the
// page or of the element's own tree.
import * as React from 'react';
import { useUiStore, type UiState } from '@/lib/store';
import { cn } from '@/lib/utils';

type Select<T> = (s: UiState) => T;

/**
 * Hands `apply` each new value `select` gives of the store's state, outside
 * React; a render with a new `select` hands over its value too, when it differs.
 */
export function useLive<T>(select: Select<T>, apply: (v: T) => void) {
  const sel = React.useRef(select);
  const act = React.useRef(apply);
  const last = React.useRef<{ v: T } | null>(null);
  React.useLayoutEffect(() => {
    sel.current = select;
    act.current = apply;
    if (!last.current) return;
    const v = select(useUiStore.getState());
    if (Object.is(v, last.current.v)) return;
    last.current = { v };
    apply(v);
  });
  React.useEffect(() => {
    const first = sel.current(useUiStore.getState());
    last.current = { v: first };
    act.current(first);
    return useUiStore.subscribe((s) => {
      const v = sel.current(s);
      if (last.current && Object.is(v, last.current.v)) return;
      last.current = { v };
      act.current(v);
    });
  }, []);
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
    if (fill.current) {
      fill.current.style.width = `${pct}%`;
      const name = cn('h-full rounded-full', tone(v));
      if (fill.current.className !== name) fill.current.className = name;
    }
    bar.current?.setAttribute('aria-valuenow', String(Math.round(pct)));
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
