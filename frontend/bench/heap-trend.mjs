// What the heap benchmarks share: readings of the heap after collection taken
// along a run, and the straight line through them, so a climb shows as a
// slope and noise does not.
import { mb } from './lib.mjs';

/** Least-squares slope of `ys` over `xs` (units of y per unit of x). */
export function slope(xs, ys) {
  const n = xs.length;
  const mx = xs.reduce((a, b) => a + b, 0) / n;
  const my = ys.reduce((a, b) => a + b, 0) / n;
  let num = 0;
  let den = 0;
  for (let i = 0; i < n; i++) {
    num += (xs[i] - mx) * (ys[i] - my);
    den += (xs[i] - mx) ** 2;
  }
  return den === 0 ? 0 : num / den;
}

/**
 * The lines a heap benchmark prints for `readings` ({minute, bytes, nodes,
 * listeners}, the first taken before the run): each reading, the growth from
 * the first to the last, and the slope over all of them and over the second
 * half alone (a leak keeps climbing there; warming up does not).
 */
export function trendLines(readings) {
  const first = readings[0];
  const last = readings.at(-1);
  const xs = readings.map((r) => r.minute);
  const ys = readings.map((r) => r.bytes / 1024);
  const half = readings.filter((r) => r.minute >= last.minute / 2);
  const all = slope(xs, ys);
  const late = slope(
    half.map((r) => r.minute),
    half.map((r) => r.bytes / 1024),
  );
  const growth = last.bytes - first.bytes;
  return [
    `  heap after GC by minute: ${readings.map((r) => `${r.minute}: ${mb(r.bytes)}`).join(', ')}`,
    `  DOM nodes ${first.nodes} → ${last.nodes}, listeners ${first.listeners} → ${last.listeners}`,
    `  growth first to last: ${(growth / 1024).toFixed(0)} KiB (${((100 * growth) / first.bytes).toFixed(1)} %)`,
    `  slope: ${all.toFixed(1)} KiB/min over the run, ${late.toFixed(1)} KiB/min over its second half (goal: flat)`,
  ];
}
