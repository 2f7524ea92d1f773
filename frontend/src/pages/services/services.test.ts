// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatDateTime } from '@/lib/format';
import { blameOption, delayOf, delayOptions, dependencyNodes, logLine, microsText, passesState, recentErrorsText, type StateFilter } from './services';

describe('microsText', () => {
  const at = 1718000000123456; // microseconds since the epoch
  it.each<[string, unknown, string]>([
    ['microseconds as a local time', at, formatDateTime(1718000000123)],
    ['the same as text', String(at), formatDateTime(1718000000123)],
    ['0 is no time', 0, '—'],
    ['absent', undefined, '—'],
    ['null', null, '—'],
    ['unreadable text', 'n/a', '—'],
  ])('%s', (_label, v, want) => {
    expect(microsText(v)).toBe(want);
  });
});

describe('passesState', () => {
  const rows = [
    { unit: 'a', active: 'active', sub: 'running', enabled: 'enabled' },
    { unit: 'b', active: 'active', sub: 'exited', enabled: 'static' },
    { unit: 'c', active: 'failed', sub: 'failed', enabled: 'disabled' },
    { unit: 'd', active: 'inactive', sub: 'dead', enabled: 'masked' },
  ];
  it.each<[StateFilter, string[]]>([
    ['all', ['a', 'b', 'c', 'd']],
    ['running', ['a']],
    ['failed', ['c']],
    ['enabled', ['a']],
    ['inactive', ['d']],
  ])('%s', (filter, want) => {
    expect(rows.filter((r) => passesState(r, filter)).map((r) => r.unit)).toEqual(want);
  });
});

describe('delay picker', () => {
  it.each<[unknown, string, string[]]>([
    [null, '0', ['None', '5 s', '10 s', '20 s', '30 s', '60 s', '120 s']],
    ['30', '30', ['None', '5 s', '10 s', '20 s', '30 s', '60 s', '120 s']],
    // A delay outside the list is offered too, so the picker can show it.
    ['45', '45', ['None', '5 s', '10 s', '20 s', '30 s', '60 s', '120 s', '45 s']],
  ])('delay %j', (delay, current, labels) => {
    expect(delayOf(delay)).toBe(current);
    expect(delayOptions(delayOf(delay)).map((o) => o.label)).toEqual(labels);
  });
});

describe('dependencyNodes', () => {
  const deps = (n: number, depth = 0) => Array.from({ length: n }, (_v, i) => ({ unit: `u${i}`, depth }));
  it.each<[string, unknown, unknown, string]>([
    ['the unit alone', [], [], '1 nodes'],
    ['direct neighbours only', [...deps(2), ...deps(3, 1)], deps(1), '4 nodes'],
    ['each side capped at 25', deps(40), deps(30), '51 nodes'],
    ['odd replies count nothing', null, 'x', '1 nodes'],
  ])('%s', (_label, requires, requiredBy, want) => {
    expect(dependencyNodes(requires, requiredBy)).toBe(want);
  });
});

describe('journal texts', () => {
  it('writes time, bracketed level and message', () => {
    const ts = 1718000000000;
    expect(logLine({ ts, level: 'err', message: 'boom' })).toBe(`${formatDateTime(ts)} [err] boom`);
  });
  it('joins the last errors with bars', () => {
    expect(recentErrorsText([{ message: 'a' }, { message: 'b' }])).toBe('a | b');
    expect(recentErrorsText(null)).toBe('');
  });
});

describe('blameOption', () => {
  const blame = Array.from({ length: 15 }, (_v, i) => ({ unit: `u${i}.service`, time: '1s', ms: 1500 - i }));
  it('draws the first twelve, first on top, seconds on the axis', () => {
    const o = blameOption(blame) as { yAxis: { data: string[]; inverse: boolean }; series: { data: number[] }[]; xAxis: { axisLabel: { formatter: (v: number) => string } }; grid: unknown };
    expect(o.yAxis.data).toHaveLength(12);
    expect(o.yAxis.data[0]).toBe('u0.service');
    expect(o.yAxis.inverse).toBe(true);
    expect(o.series[0].data[11]).toBe(1489);
    expect(o.xAxis.axisLabel.formatter(2500)).toBe('2.5s');
    expect(o.grid).toEqual({ left: 220, right: 20, top: 10, bottom: 20 });
  });
  it('draws fewer, or none', () => {
    expect((blameOption(blame.slice(0, 3)) as { yAxis: { data: string[] } }).yAxis.data).toHaveLength(3);
    expect((blameOption([]) as { series: { data: number[] }[] }).series[0].data).toEqual([]);
  });
});
