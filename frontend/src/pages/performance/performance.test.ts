// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { changeText, compareValue, cpuGpuSeries, khzToMhz, loadsText, psiText, swapTile, withMemPct } from './performance';

describe('comparison texts', () => {
  it.each<[unknown, string]>([
    [12.345, '+12.3%'],
    [-4, '-4.0%'],
    [0, '0.0%'],
    [null, '—'],
    [undefined, '—'],
  ])('change %j', (pct, want) => {
    expect(changeText(pct)).toBe(want);
  });
  it.each<[unknown, unknown, string]>([
    [3.14159, '', '3.14'],
    [0, undefined, '0.00'],
    [null, 'bytes', '—'],
    [1220915655.11, 'bytes', '1.1 GB'],
    [12964.3, 'bytes/s', '12.7 KB/s'],
    [0.4, 'bytes/s', '0 B/s'],
    [12.345, '%', '12.3%'],
    [61.7, '°C', '62°C'],
    [7.25, 'W', '7.3 W'],
  ])('value %j in %j', (v, unit, want) => {
    expect(compareValue(v, unit)).toBe(want);
  });
});

describe('khzToMhz', () => {
  it.each<[unknown, string]>([
    ['2399999', '2400'],
    [2399999, '2400'],
    ['800000', '800'],
    [null, '—'],
    ['', '—'],
    ['n/a', '—'],
  ])('%j', (khz, want) => {
    expect(khzToMhz(khz)).toBe(want);
  });
});

describe('live tiles', () => {
  it.each<[unknown, unknown, string]>([
    [0, 0, 'none'],
    [512, 0, 'none'],
    [256, 1024, '25%'],
    [null, 1024, '—'],
  ])('swap %j of %j', (used, total, want) => {
    expect(swapTile(used, total)).toBe(want);
  });
  it('pressure and loads, "—" for each missing one', () => {
    expect(psiText(1.5, null, 0)).toBe('1.5 / — / 0');
    expect(loadsText([0.5, 1, 2.345])).toBe('0.50 / 1.00 / 2.35');
    expect(loadsText(undefined)).toBe('— / — / —');
  });
});

describe('withMemPct', () => {
  it('adds the memory share, null without a total', () => {
    const got = withMemPct([
      { ts: 1, mem: 50, mem_total: 200 },
      { ts: 2, mem: 50, mem_total: 0 },
      { ts: 3, mem: null, mem_total: 100 },
    ]).map((p) => p.memPct);
    expect(got).toEqual([25, null, null]);
  });
});

describe('cpuGpuSeries', () => {
  it.each<[string, unknown[], string[]]>([
    ['no points', [], ['CPU %']],
    ['points without a GPU reading', [{ cpu: 5, gpu: null }, { cpu: 6 }], ['CPU %']],
    ['a reading of 0 is a reading', [{ cpu: 5, gpu: 0 }], ['CPU %', 'GPU %']],
    ['one older reading among null ones', [{ cpu: 5, gpu: 40 }, { cpu: 6, gpu: null }], ['CPU %', 'GPU %']],
  ])('%s', (_name, points, names) => {
    expect(cpuGpuSeries(points).map((s) => s.name)).toEqual(names);
  });
});
