import * as React from 'react';
import { cn } from '@/lib/utils';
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
  // The theme is read each time, so a switch shows at the next update.
  const full = withChartDefaults(option, root.classList.contains('dark'), root.classList.contains('reduce-motion'));
  const next = optionShape(full);
  if (next === shape.current) c.setOption(full);
  else c.setOption(full, { notMerge: true });
  shape.current = next;
}

/**
 * A chart on a canvas: created once, resized with its box, disposed when it
 * goes. While it is out of view (scrolled away, or the window hidden) a new
 * option is only kept, not drawn: a live chart below the fold would
 * otherwise lay out and paint every sample for nobody. It is drawn with the
 * newest option as it comes back into view.
 */
export function Chart({ option, height = 220, ariaLabel = 'Chart', className }: ChartProps) {
  const box = React.useRef<HTMLDivElement>(null);
  const chart = React.useRef<EngineChart | null>(null);

  const latest = React.useRef(option);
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
      apply(chart.current, latest.current, shape);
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
          apply(c, latest.current, shape);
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
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      document.removeEventListener('visibilitychange', catchUp);
      observer?.disconnect();
      watcher?.disconnect();
      chart.current?.dispose();
      chart.current = null;
    };
  }, []);

  React.useEffect(() => {
    latest.current = option;
    if (!chart.current) return;
    if (inView.current && !document.hidden) apply(chart.current, option, shape);
    else behind.current = true;
  }, [option]);

  return <div ref={box} role="img" aria-label={ariaLabel} className={cn('relative w-full', className)} style={{ height }} />;
}
