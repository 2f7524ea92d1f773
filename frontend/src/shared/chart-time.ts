// Time-series lines and areas, drawn by uPlot: one canvas, no scene graph,
// and a new sample is one setData and one repaint.
import './chart-locale';
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import { valueScale, type Scale } from './chart-geometry';
import {
  axisTooltipHtml,
  labelFormatter,
  LABEL_FONT,
  Legend,
  lookOf,
  objOf,
  plainNumber,
  textWidth,
  Tooltip,
  withAlpha,
  type Obj,
} from './chart-frame';
import { lttb } from './lttb';
import { pad2 } from '../lib/format';

const MINUTE = 60_000;
const DAY = 1440 * MINUTE;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export const clockText = (ms: number) => {
  const d = new Date(ms);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
};
const secondsText = (ms: number) => `${clockText(ms)}:${pad2(new Date(ms).getSeconds())}`;
const dayText = (ms: number) => {
  const d = new Date(ms);
  return `${d.getDate()} ${MONTHS[d.getMonth()]}`;
};

/**
 * The labels of a time axis whose ticks are `step` apart: "HH:mm", with the
 * seconds where the ticks fall within one minute (the first minute of a live
 * chart) and the day where they fall a day or more apart, so that no two
 * labels read the same.
 */
export function timeLabels(splits: number[], step: number): string[] {
  return splits.map((v) => (step < MINUTE ? secondsText(v) : step < DAY ? clockText(v) : dayText(v)));
}

/**
 * The span a time axis shows: its samples', and at least the minute up to
 * the last one, so that a live chart's first samples stand at its right edge
 * under labels seconds apart (uPlot itself widens a lone sample's span to a
 * day).
 */
export function timeRange(xs: ArrayLike<number>, now = Date.now()): [number, number] {
  if (xs.length === 0) return [now - MINUTE, now];
  const lo = xs[0];
  const hi = xs[xs.length - 1];
  return hi - lo < MINUTE ? [hi - MINUTE, hi] : [lo, hi];
}

interface Line {
  name: string;
  xs: number[];
  ys: number[];
  area: boolean;
  width: number;
  smooth: boolean;
}

function linesOf(option: Obj): Line[] {
  const series = Array.isArray(option.series) ? option.series : [];
  return series.map((raw) => {
    const s = objOf(raw);
    const xs: number[] = [];
    const ys: number[] = [];
    for (const p of Array.isArray(s.data) ? s.data : []) {
      if (!Array.isArray(p)) continue;
      const x = Number(p[0]);
      const y = p[1];
      if (Number.isFinite(x) && typeof y === 'number' && Number.isFinite(y)) {
        xs.push(x);
        ys.push(y);
      }
    }
    return {
      name: typeof s.name === 'string' ? s.name : '',
      xs,
      ys,
      area: s.areaStyle !== undefined,
      width: Number(objOf(s.lineStyle).width ?? 1.6),
      smooth: s.smooth !== undefined && s.smooth !== false,
    };
  });
}

const sameXs = (a: number[], b: number[]) => a.length === b.length && a.every((v, i) => v === b[i]);

/**
 * The lines as uPlot's aligned columns, each cut to about one point per
 * pixel by largest-triangle-three-buckets. Lines on the same times share
 * one time column; others are joined, with gaps the lines span.
 */
export function alignedData(lines: Line[], pixels: number): uPlot.AlignedData {
  const threshold = Math.max(3, Math.round(pixels));
  if (lines.length === 0) return [[]];
  if (lines.every((l) => sameXs(l.xs, lines[0].xs)) && lines[0].xs.length <= threshold) {
    return [lines[0].xs, ...lines.map((l) => l.ys)];
  }
  const tables = lines.map((l) => lttb(l.xs, l.ys, threshold) as uPlot.AlignedData);
  return lines.length === 1 ? tables[0] : uPlot.join(tables);
}

function axisSize(values: string[] | null, gap: number): number {
  if (!values || values.length === 0) return 32;
  return Math.ceil(Math.max(...values.map((v) => textWidth(v)))) + gap + 4;
}

export interface Drawn {
  update(option: Obj): void;
  resize(): void;
  dispose(): void;
}

export function timeChart(host: HTMLElement, option: Obj): Drawn {
  const look = lookOf(option);
  const y = objOf(option.yAxis);
  const grid = objOf(option.grid);
  const tip = objOf(option.tooltip);
  const yLabel = labelFormatter(y);
  const valueText =
    typeof tip.valueFormatter === 'function' ? (v: number) => String((tip.valueFormatter as (v: unknown) => unknown)(v)) : plainNumber;
  const fixed = {
    min: typeof y.min === 'number' ? y.min : undefined,
    max: typeof y.max === 'number' ? y.max : undefined,
    interval: typeof y.interval === 'number' ? y.interval : undefined,
  };
  let lines = linesOf(option);
  let scale: Scale = valueScale(0, 1, 3, fixed);
  const colour = (i: number) => look.palette[i % look.palette.length];
  const tooltip = new Tooltip(host);
  tooltip.style(option);

  // The host's width as of the last resize: read at each sample, it would lay
  // out the page in the middle of the sample's writes.
  let hostWidth = host.clientWidth;
  const plotWidth = () => Math.max(10, hostWidth - Number(grid.left ?? 12) - Number(grid.right ?? 16) - 40);
  const spline = uPlot.paths.spline?.();

  const opts: uPlot.Options = {
    width: Math.max(10, host.clientWidth),
    height: Math.max(10, host.clientHeight),
    // The times are milliseconds: its ticks then fall on whole seconds, minutes and hours.
    ms: 1,
    padding: [Number(grid.top ?? 36), Number(grid.right ?? 16), Number(grid.bottom ?? 10), Number(grid.left ?? 12)],
    legend: { show: false },
    select: { show: false, left: 0, top: 0, width: 0, height: 0 },
    cursor: { y: false, points: { show: false }, drag: { x: false, y: false, setScale: false } },
    scales: {
      x: { time: true, range: (u) => timeRange(u.data?.[0] ?? []) },
      y: {
        range: (_u, lo, hi) => {
          scale = valueScale(lo ?? 0, hi ?? 0, 3, fixed);
          return [scale.min, scale.max];
        },
      },
    },
    axes: [
      {
        stroke: look.text,
        font: LABEL_FONT,
        grid: { show: false },
        ticks: { show: false, size: 0 },
        border: { show: true, stroke: look.split, width: 1 },
        gap: 8,
        size: 24,
        space: (_u, _i, _lo, _hi, dim) => Math.max(48, dim / 5),
        values: (_u, splits, _i, _space, step) => timeLabels(splits, step),
      },
      {
        stroke: look.text,
        font: LABEL_FONT,
        grid: { show: true, stroke: look.split, width: 1 },
        ticks: { show: false, size: 0 },
        gap: 8,
        size: (_u, values) => axisSize(values, 8),
        splits: () => scale.ticks,
        values: (_u, splits) => splits.map((v) => yLabel(v)),
      },
    ],
    series: [
      {},
      ...lines.map((l, i) => ({
        label: l.name,
        stroke: colour(i),
        width: l.width,
        fill: l.area ? withAlpha(colour(i), 0.08) : undefined,
        paths: l.smooth ? spline : undefined,
        points: { show: false },
        spanGaps: true,
      })),
    ],
    hooks: {
      setCursor: [
        (u) => {
          const idx = u.cursor.idx;
          const left = u.cursor.left ?? -1;
          if (idx === null || idx === undefined || left < 0) {
            tooltip.hide();
            return;
          }
          const rows: { colour: string; name: string; value: string }[] = [];
          lines.forEach((l, i) => {
            const v = u.data[i + 1]?.[idx];
            if (v === null || v === undefined || !u.series[i + 1].show) return;
            rows.push({ colour: colour(i), name: l.name, value: valueText(v) });
          });
          if (rows.length === 0) {
            tooltip.hide();
            return;
          }
          const over = u.over;
          const xs = u.data[0];
          // A chart of days names the day of each point too.
          const long = xs.length > 1 && xs[xs.length - 1] - xs[0] > DAY;
          const at = xs[idx];
          tooltip.show(axisTooltipHtml(long ? `${dayText(at)} ${clockText(at)}` : secondsText(at), rows), over.offsetLeft + left, over.offsetTop + (u.cursor.top ?? 0));
        },
      ],
    },
  };

  const plot = new uPlot(opts, alignedData(lines, plotWidth()), host);
  const cursorLine = plot.root.querySelector<HTMLElement>('.u-cursor-x');
  if (cursorLine) cursorLine.style.borderRightColor = look.pointer;
  plot.root.style.position = 'absolute';
  plot.root.style.inset = '0';
  const leave = () => tooltip.hide();
  plot.over.addEventListener('mouseleave', leave);

  const legend =
    option.legend !== undefined && lines.length > 0
      ? new Legend(
          host,
          option,
          lines.map((l) => l.name),
          lines.map((_l, i) => colour(i)),
          (i, shown) => plot.setSeries(i + 1, { show: shown }),
        )
      : null;

  return {
    update(next) {
      lines = linesOf(next);
      plot.setData(alignedData(lines, plotWidth()));
    },
    resize() {
      hostWidth = host.clientWidth;
      const w = Math.max(10, hostWidth);
      const h = Math.max(10, host.clientHeight);
      if (w !== plot.width || h !== plot.height) plot.setSize({ width: w, height: h });
    },
    dispose() {
      plot.over.removeEventListener('mouseleave', leave);
      plot.destroy();
      legend?.remove();
      tooltip.remove();
    },
  };
}
