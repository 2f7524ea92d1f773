// Scales and shapes of the charts drawn without a library. Pure.

export interface Scale {
  min: number;
  max: number;
  ticks: number[];
}

function niceStep(raw: number): number {
  const power = 10 ** Math.floor(Math.log10(raw));
  const f = raw / power;
  return (f < 1.5 ? 1 : f < 2.5 ? 2 : f < 4 ? 3 : f < 7 ? 5 : 10) * power;
}

/**
 * A value axis over the data: from 0 (or below it for negative data) to a
 * round top, about `intervals` steps of 1, 2, 3 or 5 times a power of ten (the
 * nearest, so the count may run a little over).
 * A given minimum, maximum or interval wins.
 */
export function valueScale(
  lo: number,
  hi: number,
  intervals: number,
  fixed: { min?: number; max?: number; interval?: number } = {},
): Scale {
  let min = fixed.min ?? Math.min(0, Number.isFinite(lo) ? lo : 0);
  let max = fixed.max ?? Math.max(0, Number.isFinite(hi) ? hi : 0);
  if (max <= min) max = min + 1;
  const step = fixed.interval ?? niceStep((max - min) / Math.max(1, intervals));
  if (fixed.min === undefined) min = Math.floor(min / step) * step;
  if (fixed.max === undefined) max = Math.ceil(max / step - 1e-9) * step;
  const ticks: number[] = [];
  for (let v = min, i = 0; v <= max + step * 1e-6 && i < 1000; i++, v = min + i * step) ticks.push(Math.round(v / step) * step);
  return { min, max, ticks };
}

export interface Slice {
  start: number;
  end: number;
  share: number;
}

/**
 * The slices of a ring, clockwise from the top (angles in radians, canvas
 * convention: 0 to the right, growing clockwise). Each slice gives up
 * `padDegrees` of its arc, never more than half of it. Empty when nothing is
 * above zero.
 */
export function ringSlices(values: readonly number[], padDegrees = 0): Slice[] {
  const clean = values.map((v) => (Number.isFinite(v) && v > 0 ? v : 0));
  const total = clean.reduce((a, b) => a + b, 0);
  if (total <= 0) return [];
  const pad = (padDegrees * Math.PI) / 180;
  let at = -Math.PI / 2;
  return clean.map((v) => {
    const arc = (v / total) * Math.PI * 2;
    const gap = Math.min(pad, arc / 2);
    const slice = { start: at + gap / 2, end: at + arc - gap / 2, share: v / total };
    at += arc;
    return slice;
  });
}

/** The slice under a point at (dx, dy) from the centre, between the two radii; -1 for none. */
export function sliceAt(slices: readonly Slice[], dx: number, dy: number, inner: number, outer: number): number {
  const r = Math.hypot(dx, dy);
  if (r < inner || r > outer) return -1;
  let angle = Math.atan2(dy, dx);
  if (angle < -Math.PI / 2) angle += Math.PI * 2;
  return slices.findIndex((s) => s.end > s.start && angle >= s.start && angle <= s.end);
}

/** A radius given as a fraction text ("40%") or pixels, against half the shorter side. */
export function radiusOf(value: unknown, half: number, fallback: number): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.endsWith('%')) {
    const f = Number.parseFloat(value);
    if (Number.isFinite(f)) return (f / 100) * half;
  }
  return fallback * half;
}

/**
 * The bands of a category axis of `length` pixels and the bars of `groups`
 * series in each: a fifth of each band is left as the gap between bands, and
 * bars of one band stand 30 % of a bar apart.
 */
export function barBands(count: number, length: number, groups: number): { band: number; bar: number; offset: (series: number) => number } {
  const band = count > 0 ? length / count : length;
  const room = band * 0.8;
  const n = Math.max(1, groups);
  const bar = room / (n + (n - 1) * 0.3);
  return { band, bar, offset: (s) => band * 0.1 + s * bar * 1.3 };
}
