import { describe, expect, it } from 'vitest';
import { bootShutdown, compareRuns, diagAreas, issueDetail, logSizeKb, repairOffer, resultsOf, runsOf } from './logs-model';

describe('logSizeKb', () => {
  it.each<[unknown, string]>([
    [1536, '2 KB'],
    [511, '0 KB'],
    [512, '1 KB'],
    [0, '0 KB'],
    [10 * 1024 * 1024, '10240 KB'],
    [null, '—'],
    ['12', '—'],
  ])('%s → %s', (size, want) => expect(logSizeKb(size)).toBe(want));
});

describe('bootShutdown', () => {
  it.each<[Record<string, unknown>, string]>([
    [{ index: 0, clean_shutdown: false }, 'current'],
    [{ index: 0, clean_shutdown: true }, 'current'],
    [{ index: -1, clean_shutdown: true }, 'ok'],
    [{ index: -2, clean_shutdown: false }, 'unclean'],
    [{ index: null, clean_shutdown: null }, 'unclean'],
  ])('%j → %s', (boot, want) => expect(bootShutdown(boot)).toBe(want));
});

describe('issueDetail and repairOffer', () => {
  it.each<[unknown, string]>([
    ['disk full', 'disk full'],
    [{ unit: 'ssh.service', count: 3 }, '{"unit":"ssh.service","count":3}'],
    [null, ''],
  ])('detail %j reads %s', (detail, want) => expect(issueDetail(detail)).toBe(want));

  it.each<[unknown, unknown]>([
    [{ kind: 'dpkg_configure' }, { label: 'Repair', action: { kind: 'dpkg_configure' } }],
    [{ kind: 'apt_upgrade', packages: ['x'] }, { label: 'Install updates', action: { kind: 'apt_upgrade', packages: [] } }],
    [{ kind: 'service_restart', name: 'ssh' }, null],
    [null, null],
  ])('repair %j → %j', (action, want) => expect(repairOffer(action)).toEqual(want));
});

describe('diagnostic results', () => {
  const output = {
    report: {
      results: {
        storage: { checks: [{ check: 'root fs', status: 'pass', detail: '40% used' }], note: 'smartctl missing' },
        network: 'offline',
      },
    },
  };

  it('keeps the areas in order, their checks or the plain value, and the note', () => {
    expect(diagAreas(resultsOf(output))).toEqual([
      { area: 'storage', title: 'Storage', checks: [{ check: 'root fs', status: 'pass', detail: '40% used' }], value: output.report.results.storage, note: 'smartctl missing' },
      { area: 'network', title: 'Network', checks: null, value: 'offline', note: '' },
    ]);
  });

  it('compares two runs: before keys first, then new ones; a missing side counts as changed', () => {
    const before = { cpu: { checks: [{ check: 'load', status: 'pass' }, { check: 'temp', status: 'warn' }] }, network: 'x' };
    const after = { cpu: { checks: [{ check: 'temp', status: 'warn' }, { check: 'load', status: 'fail' }] }, memory: { checks: [{ check: 'swap', status: 'pass' }] } };
    expect(compareRuns(before, after)).toEqual([
      { key: 'cpu: load', before: 'pass', after: 'fail', changed: true },
      { key: 'cpu: temp', before: 'warn', after: 'warn', changed: false },
      { key: 'memory: swap', before: null, after: 'pass', changed: true },
    ]);
    // The same run on both sides changes nothing.
    expect(compareRuns(before, before).every((r) => !r.changed)).toBe(true);
  });

  it('reads the kept runs of the history and skips what is no run', () => {
    const runs = runsOf([{ id: 'd1', ts: '2026-12-15T09:00:00Z', kind: 'storage', results: { storage: 'ok' } }, null, { ts: 'x' }]);
    expect(runs).toEqual([{ id: 'd1', ts: '2026-12-15T09:00:00Z', kind: 'storage', results: { storage: 'ok' } }]);
  });
});
