import { describe, expect, it } from 'vitest';
import { batteryTemperature, batteryTiles, batteryTime, chargeThresholds, degradationRows, gigabytes, minutesOf } from './power';

describe('batteryTime', () => {
  it.each<[unknown, string]>([
    [2.5, '2 h 30 min'],
    [2.999, '3 h 0 min'],
    [0.25, '0 h 15 min'],
    [1.9999, '2 h 0 min'],
    [0.991, '0 h 59 min'],
    [10 / 60, '0 h 10 min'],
    [0, '0 h 0 min'],
    [null, 'Not available'],
    [undefined, 'Not available'],
    [Number.NaN, 'Not available'],
  ])('%s h reads %s', (h, want) => expect(batteryTime(h)).toBe(want));
});

describe('batteryTiles', () => {
  it('a charging battery shows the charge rate and time to full', () => {
    const t = batteryTiles({ status: 'Charging', percent: 64, power_w: 18.4, time_remaining_h: 1.25, health_pct: 91.2 });
    expect(t).toEqual({
      charge: '64%',
      rateLabel: 'Charge rate',
      rate: '18.4 W',
      timeLabel: 'Time to full',
      time: '1 h 15 min',
      health: '91.2%',
      healthLow: false,
    });
  });

  it.each<[string, unknown]>([
    ['Discharging', 'Discharging'],
    ['Full', 'Full'],
    ['Not charging', 'Not charging'],
    ['no status', null],
  ])('%s shows the discharge rate and time remaining', (_n, status) => {
    const t = batteryTiles({ status, power_w: null, time_remaining_h: null, percent: null, health_pct: null });
    expect([t.rateLabel, t.rate, t.timeLabel, t.time, t.charge, t.health]).toEqual([
      'Discharge rate',
      'Not reported',
      'Time remaining',
      'Not available',
      '—%',
      'Not reported',
    ]);
  });

  it.each<[number | null, boolean]>([
    [79, true],
    [79.9, true],
    [80, false],
    [null, false],
  ])('health %s is low: %s', (health, low) => expect(batteryTiles({ health_pct: health }).healthLow).toBe(low));
});

describe('battery details', () => {
  it.each<[unknown, string | null]>([
    [{ charge_start_threshold: 40, charge_stop_threshold: 80 }, '40% – 80%'],
    [{ charge_start_threshold: null, charge_stop_threshold: 80 }, '—% – 80%'],
    [{}, null],
  ])('thresholds of %j', (b, want) => expect(chargeThresholds(b)).toBe(want));

  it.each<[unknown, string]>([
    [29.15, '29.1 °C'],
    [30, '30.0 °C'],
    [null, 'Not reported by this battery'],
  ])('temperature %j', (c, want) => expect(batteryTemperature(c)).toBe(want));
});

describe('gigabytes', () => {
  it.each<[unknown, string]>([
    [8589934592, '8.0 GB'],
    [16663777280, '15.5 GB'],
    [0, '0.0 GB'],
    [1073741824 * 1.96, '2.0 GB'],
    [null, '—'],
  ])('%s bytes', (b, want) => expect(gigabytes(b)).toBe(want));
});

describe('degradationRows', () => {
  it('reads the two ends of the history', () => {
    const rows = degradationRows({ from: 1767225600000, to: 1769904000000, full_wh_from: 52.1, full_wh_to: 48.7, health_from: 91.5, health_to: 85.5 });
    expect(rows?.slice(0, 2)).toEqual([
      ['Full capacity then → now', '52.1 → 48.7 Wh'],
      ['Health then → now', '91.5 → 85.5%'],
    ]);
    expect(rows?.[2][1]).toBe(new Date(1767225600000).toLocaleString());
  });

  it('is absent without enough history', () => expect(degradationRows(null)).toBeNull());
});

describe('minutesOf', () => {
  it.each<[string, number]>([
    ['60', 60],
    ['', 0],
    ['  ', 0],
    ['abc', 0],
    ['-5', -5],
  ])('%j sends %i', (text, n) => expect(minutesOf(text)).toBe(n));
});
