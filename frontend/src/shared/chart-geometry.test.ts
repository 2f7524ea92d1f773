import { describe, expect, it } from 'vitest';
import { barBands, radiusOf, ringSlices, sliceAt, valueScale } from './chart-geometry';

describe('valueScale', () => {
  it.each([
    ['rates up to 3.7 MB/s', 0, 3.7e6, 3, { min: 0, max: 4e6, ticks: [0, 1e6, 2e6, 3e6, 4e6] }],
    ['a fixed percent axis', 3, 40, 3, { min: 0, max: 100, ticks: [0, 25, 50, 75, 100] }, { min: 0, max: 100, interval: 25 }],
    ['nothing above zero', 0, 0, 2, { min: 0, max: 1, ticks: [0, 0.5, 1] }],
    ['no data at all', Infinity, -Infinity, 2, { min: 0, max: 1, ticks: [0, 0.5, 1] }],
    ['negative watts', -12, 30, 3, { min: -20, max: 30, ticks: [-20, -10, 0, 10, 20, 30] }],
    ['boot seconds in ms', 0, 23_456, 4, { min: 0, max: 25_000, ticks: [0, 5000, 10_000, 15_000, 20_000, 25_000] }],
  ] as const)('%s', (_name, lo, hi, n, want, fixed?: { min?: number; max?: number; interval?: number }) => {
    expect(valueScale(lo, hi, n, fixed)).toEqual(want);
  });
});

describe('ring', () => {
  it('runs clockwise from the top, shares by value, pads each slice and skips what is not above zero', () => {
    const s = ringSlices([1, 3, 0, Number.NaN], 0);
    expect(s.map((x) => x.share)).toEqual([0.25, 0.75, 0, 0]);
    expect(s[0].start).toBeCloseTo(-Math.PI / 2);
    expect(s[0].end).toBeCloseTo(0);
    expect(s[1].end).toBeCloseTo(Math.PI * 1.5);
    const padded = ringSlices([1, 1], 2);
    expect(padded[0].end - padded[0].start).toBeCloseTo(Math.PI - (2 * Math.PI) / 180);
    expect(ringSlices([0, 0])).toEqual([]);
  });

  it('finds the slice under the pointer only inside the ring', () => {
    const s = ringSlices([1, 3]);
    expect(sliceAt(s, 10, -50, 40, 70)).toBe(0); // up and a little right
    expect(sliceAt(s, -10, -50, 40, 70)).toBe(1); // up and a little left: the end of the big slice
    expect(sliceAt(s, 0, 50, 40, 70)).toBe(1);
    expect(sliceAt(s, 0, 10, 40, 70)).toBe(-1);
    expect(sliceAt(s, 0, 90, 40, 70)).toBe(-1);
  });

  it('reads radii as shares of half the shorter side', () => {
    expect(radiusOf('40%', 100, 0.5)).toBe(40);
    expect(radiusOf(30, 100, 0.5)).toBe(30);
    expect(radiusOf(undefined, 100, 0.75)).toBe(75);
  });
});

describe('barBands', () => {
  it('leaves a fifth of each band free and spaces grouped bars', () => {
    const one = barBands(4, 400, 1);
    expect(one).toMatchObject({ band: 100, bar: 80 });
    expect(one.offset(0)).toBe(10);
    const two = barBands(2, 200, 2);
    expect(two.bar * 2 + two.bar * 0.3).toBeCloseTo(80);
    expect(two.offset(1) + two.bar).toBeCloseTo(90);
  });
});
