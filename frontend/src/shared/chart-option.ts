// Options of the time-series charts and the house style laid over every
// chart's own option. Pure: no chart library here, so tests need no canvas.
import { escapeHtml } from '@/lib/text';

type Obj = Record<string, unknown>;

export const PALETTES = {
  light: ['#005A9C', '#60C1E5', '#1B365D', '#2F9E6E', '#E08A1E', '#8A63D2', '#D1495B', '#A0E0EF'],
  dark: ['#60C1E5', '#A0E0EF', '#3D8FD1', '#3FBF86', '#F0A04B', '#A487E0', '#E0697A', '#9AAAB8'],
} as const;

const FONT = "Inter, system-ui, sans-serif";

export interface Series {
  name: string;
  key: string;
  scale?: (value: number, point: Obj) => number;
}

export interface TimeSeriesSettings {
  yMax?: number;
  yFmt?: (value: number) => string;
  area?: boolean;
  /** The values are bytes (or bytes a second): ticks fall on whole numbers of a unit. */
  bytes?: boolean;
}

// Steps as multiples of the unit the largest value is written in.
const BYTE_STEPS = [0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500];

/** A step between byte ticks that writes each tick as a short whole figure ("512 MB", "1.5 GB"), at most five of them; never below a byte. */
export function byteStep(max: number): number {
  if (!Number.isFinite(max) || max <= 1) return 1;
  const unit = 1024 ** Math.min(5, Math.floor(Math.log(max) / Math.log(1024)));
  const step = BYTE_STEPS.map((m) => m * unit).find((s) => s >= 1 && max / s <= 5);
  return step ?? 500 * unit;
}

/** An axis label without a ".0" right before a blank ("12.0 MB" reads "12 MB"). */
export function axisLabelText(text: string): string {
  return text.replace(/\.0(?= )/g, '');
}

export function timeSeriesOption(points: readonly Obj[], series: readonly Series[], settings: TimeSeriesSettings = {}): Obj {
  const { yMax, yFmt, area = true, bytes = false } = settings;
  const yAxis: Obj = { type: 'value', max: yMax };
  if (yMax === 100) Object.assign(yAxis, { min: 0, interval: 25 });
  if (yFmt) yAxis.axisLabel = { formatter: (v: number) => axisLabelText(yFmt(v)) };
  const data = series.map((s) =>
    points
      .filter((p) => p !== null && typeof p === 'object' && p[s.key] !== null && p[s.key] !== undefined)
      .map((p): [unknown, number] => {
        const v = p[s.key] as number;
        return [p.ts, s.scale ? s.scale(v, p) : v];
      }),
  );
  if (bytes) {
    const top = Math.max(0, ...data.flat().map(([, v]) => (Number.isFinite(v) ? v : 0)));
    const step = byteStep(top);
    Object.assign(yAxis, { min: 0, interval: step, max: Math.max(step, Math.ceil(top / step) * step) });
  }
  const option: Obj = {
    xAxis: { type: 'time' },
    yAxis,
    tooltip: { trigger: 'axis', ...(yFmt ? { valueFormatter: (v: unknown) => (typeof v === 'number' ? yFmt(v) : '') } : {}) },
    series: series.map((s, i) => ({
      type: 'line',
      name: s.name,
      showSymbol: false,
      symbol: 'none',
      smooth: 0.3,
      sampling: 'lttb',
      lineStyle: { width: 1.6 },
      ...(area ? { areaStyle: { opacity: 0.08 } } : {}),
      data: data[i],
    })),
  };
  // The legend names only the lines drawn: a sensor this machine lacks has no entry.
  const drawn = series.filter((_s, i) => data[i].length > 0).map((s) => s.name);
  if (drawn.length > 1) option.legend = { top: 4, right: 4, itemGap: 16, data: drawn };
  return option;
}

export interface TooltipEntry {
  color?: unknown;
  seriesName?: unknown;
}

/** One tooltip entry as markup; the names and texts come from replies, so they are escaped. */
export function tooltipRow(entry: TooltipEntry, valueText: unknown, secondary?: unknown): string {
  const color = typeof entry.color === 'string' && /^[#a-zA-Z0-9(),.\s%]+$/.test(entry.color) ? entry.color : 'currentColor';
  const hasSecondary = secondary !== undefined && secondary !== null && secondary !== '';
  return (
    `<div style="display:flex;align-items:center;gap:6px;font-weight:600${hasSecondary ? ';margin-bottom:4px' : ''}">` +
    `<span style="display:inline-block;width:8px;height:8px;border-radius:50%;background:${color}"></span>` +
    `${escapeHtml(entry.seriesName)}</div>` +
    `<div style="display:flex;justify-content:space-between;gap:16px">` +
    `<span style="font-weight:600;font-variant-numeric:tabular-nums">${escapeHtml(valueText)}</span>` +
    (hasSecondary ? `<span style="opacity:0.6">${escapeHtml(secondary)}</span>` : '') +
    `</div>`
  );
}

const isObj = (v: unknown): v is Obj => v !== null && typeof v === 'object' && !Array.isArray(v);

function axisDefaults(base: Obj, given: unknown, labelDefaults: Obj): unknown {
  if (Array.isArray(given)) return given;
  if (!isObj(given)) return given;
  const label = { ...labelDefaults, ...(isObj(given.axisLabel) ? given.axisLabel : {}) };
  return { ...base, ...given, axisLabel: label };
}

/**
 * The page's option over the house style: colours, animation, text style and
 * grid given by the page replace the defaults; legend, axes and tooltip are
 * laid over them member by member (a list of y axes is used as it is).
 */
export function withChartDefaults(option: Obj, dark: boolean, reduceMotion: boolean): Obj {
  const text = dark ? '#8b95a5' : '#6b7280';
  const split = dark ? 'rgba(255,255,255,0.06)' : 'rgba(15,23,42,0.07)';
  const label = { fontSize: 11, margin: 14, hideOverlap: true, color: text };
  const out: Obj = {
    color: [...(dark ? PALETTES.dark : PALETTES.light)],
    animation: !reduceMotion,
    textStyle: { fontSize: 11, fontFamily: FONT, color: text },
    grid: { left: 12, right: 16, top: 36, bottom: 10, outerBoundsMode: 'same', outerBoundsContain: 'axisLabel' },
    ...option,
  };
  if (option.legend !== undefined) {
    out.legend = isObj(option.legend)
      ? {
          textStyle: { fontSize: 11, color: text },
          icon: 'roundRect',
          itemWidth: 10,
          itemHeight: 4,
          ...option.legend,
        }
      : option.legend;
  }
  if (option.xAxis !== undefined) {
    const base: Obj = { axisLine: { lineStyle: { color: split } }, axisTick: { show: false }, splitNumber: 4 };
    const timeAxis = isObj(option.xAxis) && option.xAxis.type === 'time';
    out.xAxis = axisDefaults(base, option.xAxis, timeAxis ? { ...label, formatter: '{HH}:{mm}' } : label);
  }
  if (option.yAxis !== undefined) {
    const base: Obj = { splitLine: { lineStyle: { color: split } }, splitNumber: 3 };
    out.yAxis = axisDefaults(base, option.yAxis, label);
  }
  out.tooltip = {
    trigger: option.tooltip !== undefined ? 'item' : 'axis',
    confine: true,
    padding: [10, 14],
    borderWidth: 1,
    backgroundColor: dark ? 'rgba(13, 26, 46, 0.96)' : 'rgba(255, 255, 255, 0.98)',
    borderColor: dark ? 'rgba(255,255,255,0.10)' : 'rgba(15,23,42,0.10)',
    textStyle: { color: dark ? '#e2e8f0' : '#0f1d33', fontSize: 12, fontFamily: FONT },
    extraCssText:
      'border-radius:14px;box-shadow:0 1px 2px 0 rgb(0 0 0 / 0.05);backdrop-filter:blur(6px);min-width:150px;',
    axisPointer: {
      type: 'line',
      lineStyle: { type: 'dashed', color: dark ? 'rgba(255,255,255,0.18)' : 'rgba(15,23,42,0.18)' },
      label: { show: false },
    },
    ...(isObj(option.tooltip) ? option.tooltip : {}),
  };
  return out;
}
