import * as React from 'react';
import { useUiStore, type UiState } from '@/lib/store';
import { cn } from '@/lib/utils';
import { dropFromZone, inZone, LiveZone } from './live';
import { init, type EngineChart } from './chart-engine';
import { withChartDefaults } from './chart-option';

export { timeSeriesOption, tooltipRow, type Series, type TimeSeriesSettings } from './chart-option';

export interface ChartProps {
  option: Record<string, unknown>;
  height?: number;
  ariaLabel?: string;
  className?: string;
}

/** An option without its data and with its functions as placeholders: two updates of one shape differ only in data. */
export function optionShape(option: unknown): string {
  return JSON.stringify(option, (key, value: unknown) => (key === 'data' ? undefined : typeof value === 'function' ? 'ƒ' : value));
}

/**
 * Sets the option; `shape` holds the last one's shape. An update of the same
 * shape (a live chart's next sample) only hands the drawing its new data:
 * starting over every second would rebuild its canvas, axes and legend. Any
 * other change, a switch of theme among them, starts over.
 */
function apply(c: EngineChart, option: Record<string, unknown>, shape: { current: string | null }) {
  const root = document.documentElement;
  // The theme is read each time the option is applied.
  const full = withChartDefaults(option, root.classList.contains('dark'), root.classList.contains('reduce-motion'));
  const next = optionShape(full);
  if (next === shape.current) c.setOption(full);
  else c.setOption(full, { notMerge: true });
  shape.current = next;
}

type OptionSource = Record<string, unknown> | (() => Record<string, unknown>);
const optionOf = (o: OptionSource) => (typeof o === 'function' ? o() : o);

/**
 * A chart on a canvas in the box: created once, resized with the box,
 * disposed when it goes. Returns the function that hands it an option (or a
 * function making one). While the box is out of view (scrolled away, or the
 * window hidden) a new option is only kept, not drawn nor even made: a live
 * chart below the fold would otherwise lay out and paint every sample for
 * nobody. It is drawn with the newest option as it comes back into view.
 */
function useChart(box: React.RefObject<HTMLDivElement | null>, first: OptionSource): (option: OptionSource) => void {
  const chart = React.useRef<EngineChart | null>(null);
  const latest = React.useRef(first);
  const shape = React.useRef<string | null>(null);
  // In view, as last reported; whether an option waits to be drawn.
  const inView = React.useRef(true);
  const behind = React.useRef(false);

  React.useEffect(() => {
    const el = box.current;
    if (!el) return;
    let observer: ResizeObserver | undefined;
    let watcher: IntersectionObserver | undefined;
    const catchUp = () => {
      if (!chart.current || !behind.current || !inView.current || document.hidden) return;
      behind.current = false;
      apply(chart.current, optionOf(latest.current), shape);
    };
    // Creating the canvas measures the page: it waits for the paint after
    // this render, so the rest of the page shows first, and for the box to
    // come into view: a chart below the fold costs its canvas only once it is
    // looked at.
    let timer: ReturnType<typeof setTimeout> | undefined;
    let frame = 0;
    const create = () => {
      frame = requestAnimationFrame(() => {
        timer = setTimeout(() => {
          const c = init(el);
          chart.current = c;
          observer = new ResizeObserver(() => c.resize());
          observer.observe(el);
          shape.current = null;
          behind.current = false;
          apply(c, optionOf(latest.current), shape);
        }, 0);
      });
    };
    if (typeof IntersectionObserver === 'undefined') {
      create();
    } else {
      watcher = new IntersectionObserver((entries) => {
        inView.current = entries[entries.length - 1].isIntersecting;
        if (inView.current && !frame) create();
        else catchUp();
      });
      watcher.observe(el);
    }
    document.addEventListener('visibilitychange', catchUp);
    // A switch of theme draws the chart again in the theme's colours.
    const root = document.documentElement;
    let dark = root.classList.contains('dark');
    const theme = new MutationObserver(() => {
      if (root.classList.contains('dark') === dark) return;
      dark = !dark;
      behind.current = true;
      catchUp();
    });
    theme.observe(root, { attributes: true, attributeFilter: ['class'] });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      theme.disconnect();
      document.removeEventListener('visibilitychange', catchUp);
      observer?.disconnect();
      watcher?.disconnect();
      chart.current?.dispose();
      chart.current = null;
    };
  }, [box]);

  return React.useCallback((option: OptionSource) => {
    latest.current = option;
    if (!chart.current) return;
    if (inView.current && !document.hidden) apply(chart.current, optionOf(option), shape);
    else behind.current = true;
  }, []);
}

function ChartBox({ box, height, ariaLabel, className }: { box: React.RefObject<HTMLDivElement | null>; height: number; ariaLabel: string; className?: string }) {
  return <div ref={box} role="img" aria-label={ariaLabel} className={cn('relative w-full', className)} style={{ height }} />;
}

export function Chart({ option, height = 220, ariaLabel = 'Chart', className }: ChartProps) {
  const box = React.useRef<HTMLDivElement>(null);
  const show = useChart(box, option);
  const first = React.useRef(true);
  React.useEffect(() => {
    // The first option is drawn when the chart is made.
    if (first.current) first.current = false;
    else show(option);
  }, [option, show]);
  return <ChartBox box={box} height={height} ariaLabel={ariaLabel} className={className} />;
}

export interface LiveChartProps {
  /** The option of the store's state; made only when the chart is drawn. */
  option: (state: UiState) => Record<string, unknown>;
  /** What of the state the chart follows: a new value is a new option (default: the live series). */
  follows?: (state: UiState) => unknown;
  height?: number;
  ariaLabel?: string;
  className?: string;
}

/**
 * A chart of live samples: it follows the store by itself, so a sample
 * redraws the chart alone, not the page or the chart's own tree.
 */
export function LiveChart({ option, follows = (s) => s.series, height = 220, ariaLabel = 'Chart', className }: LiveChartProps) {
  const box = React.useRef<HTMLDivElement>(null);
  const make = React.useRef(option);
  const watch = React.useRef(follows);
  React.useLayoutEffect(() => {
    make.current = option;
    watch.current = follows;
  });
  const show = useChart(box, () => make.current(useUiStore.getState()));
  const zone = React.useContext(LiveZone);
  React.useEffect(() => {
    let last = watch.current(useUiStore.getState());
    const draw = () => show(() => make.current(useUiStore.getState()));
    const off = useUiStore.subscribe((s) => {
      const next = watch.current(s);
      if (next === last) return;
      last = next;
      inZone(zone, draw);
    });
    return () => {
      off();
      dropFromZone(draw);
    };
  }, [show, zone]);
  return <ChartBox box={box} height={height} ariaLabel={ariaLabel} className={className} />;
}
