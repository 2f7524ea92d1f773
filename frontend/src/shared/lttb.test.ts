import { describe, expect, it } from 'vitest';
import { lttb } from './lttb';

describe('lttb', () => {
  it('gives short lines and thresholds under 3 back as they are', () => {
    for (const [xs, ys, t] of [
      [[1, 2, 3], [5, 6, 7], 3],
      [[1, 2, 3], [5, 6, 7], 10],
      [[1, 2, 3, 4], [5, 6, 7, 8], 2],
      [[], [], 5],
    ] as [number[], number[], number][]) {
      expect(lttb(xs, ys, t)).toEqual([xs, ys]);
    }
  });

  it('keeps the ends and the spikes of a long flat line, at exactly the threshold', () => {
    const xs = Array.from({ length: 1000 }, (_v, i) => i * 1000);
    const ys = xs.map(() => 1);
    ys[137] = 90;
    ys[611] = -40;
    const [ox, oy] = lttb(xs, ys, 50);
    expect(ox).toHaveLength(50);
    expect(ox[0]).toBe(0);
    expect(ox[49]).toBe(999_000);
    expect(oy).toContain(90);
    expect(oy).toContain(-40);
    // In time order, each taken from the line.
    for (let i = 1; i < ox.length; i++) expect(ox[i]).toBeGreaterThan(ox[i - 1]);
    for (let i = 0; i < ox.length; i++) expect(oy[i]).toBe(ys[ox[i] / 1000]);
  });

  it('takes the point farthest from the trend in each bucket', () => {
    // A rising line with one dip per bucket of two: the dips are kept.
    const xs = [0, 1, 2, 3, 4, 5, 6];
    const ys = [0, 1, -5, 3, 4, 20, 6];
    expect(lttb(xs, ys, 4)).toEqual([
      [0, 2, 5, 6],
      [0, -5, 20, 6],
    ]);
  });
});
