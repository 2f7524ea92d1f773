// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { niceMax, sparklinePaths } from './sparkline-path';

describe('sparkline scale', () => {
  it.each([
    [[0, 0], 1],
    [[null, null], 1],
    [[3.7, 1], 4],
    [[95, 20], 100],
    [[1_234_567, 0], 1_400_000],
    [[12, null, Number.NaN], 12],
  ])('the top of %j is %d', (values, top) => {
    expect(niceMax(values)).toBeCloseTo(top, 6);
  });
});

describe('sparkline paths', () => {
  it('spreads the values edge to edge, 0 at the bottom and the top 2 px down', () => {
    expect(sparklinePaths([0, 100], 100, 48, 100)).toEqual({
      line: 'M0 48C0 48 100 2 100 2',
      area: 'M0 48C0 48 100 2 100 2L100 48L0 48Z',
    });
  });

  it('breaks the line at a missing value and leaves out a lone point', () => {
    const { line, area } = sparklinePaths([5, null, 5, 5, null, 5], 50, 48, 10);
    expect(line).toBe('M20 25C20 25 30 25 30 25');
    expect(area.match(/Z/g)).toHaveLength(1);
    expect(sparklinePaths([null, null], 50, 48)).toEqual({ line: '', area: '' });
  });

  it('keeps each bend between its neighbours, so a spike does not overshoot', () => {
    const values = [0, 0, 100, 0, 50, 50, 100, 100, 0];
    const { line } = sparklinePaths(values, 80, 48, 100);
    const numbers = [...line.matchAll(/-?\d+(?:\.\d+)?/g)].map((m) => Number(m[0]));
    const ys = numbers.filter((_n, i) => i % 2 === 1);
    expect(Math.min(...ys)).toBeGreaterThanOrEqual(2);
    expect(Math.max(...ys)).toBeLessThanOrEqual(48);
    // Flat stretches stay flat: the bend into a plateau does not bulge above it.
    expect(line).toContain('50 25');
    expect(line.split('C')).toHaveLength(values.length);
  });
});
