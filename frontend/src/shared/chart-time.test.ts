import { describe, expect, it } from 'vitest';
import { timeLabels } from './chart-time';

describe('timeLabels', () => {
  it('reads hours and minutes, with seconds within a minute and days a day apart', () => {
    const at = (h: number, m: number, s = 0, day = 16) => new Date(2026, 11, day, h, m, s).getTime();
    expect(timeLabels([at(10, 0, 0), at(10, 0, 15)], 15_000)).toEqual(['10:00:00', '10:00:15']);
    expect(timeLabels([at(9, 5), at(10, 5)], 3_600_000)).toEqual(['09:05', '10:05']);
    expect(timeLabels([at(0, 0, 0, 16), at(0, 0, 0, 23)], 7 * 86_400_000)).toEqual(['16 Dec', '23 Dec']);
  });
});
