import * as React from 'react';
import * as echarts from 'echarts/core';
import { BarChart, LineChart } from 'echarts/charts';
import { GridComponent, LegendComponent, TooltipComponent } from 'echarts/components';
import { CanvasRenderer } from 'echarts/renderers';
import { cn } from '@/lib/utils';
import { withChartDefaults } from './chart-option';

export { timeSeriesOption, tooltipRow, type Series, type TimeSeriesSettings } from './chart-option';

echarts.use([LineChart, BarChart, GridComponent, LegendComponent, TooltipComponent, CanvasRenderer]);

export interface ChartProps {
  option: Record<string, unknown>;
  height?: number;
  ariaLabel?: string;
  className?: string;
}

/** A chart on a canvas: created once, resized with its box, disposed when it goes. */
export function Chart({ option, height = 220, ariaLabel = 'Chart', className }: ChartProps) {
  const box = React.useRef<HTMLDivElement>(null);
  const chart = React.useRef<echarts.ECharts | null>(null);

  React.useEffect(() => {
    const el = box.current;
    if (!el) return;
    const c = echarts.init(el, undefined, { renderer: 'canvas' });
    chart.current = c;
    const observer = new ResizeObserver(() => c.resize());
    observer.observe(el);
    return () => {
      observer.disconnect();
      c.dispose();
      chart.current = null;
    };
  }, []);

  React.useEffect(() => {
    const root = document.documentElement;
    // The theme is read each time, so a switch shows at the next update.
    const full = withChartDefaults(option, root.classList.contains('dark'), root.classList.contains('reduce-motion'));
    chart.current?.setOption(full, { notMerge: true });
  }, [option]);

  return <div ref={box} role="img" aria-label={ariaLabel} className={cn('w-full', className)} style={{ height }} />;
}
