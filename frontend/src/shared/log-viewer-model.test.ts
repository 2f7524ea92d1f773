// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { JournalEntry } from '@/lib/queries';
import { formatDateTime } from '@/lib/format';
import { exportText, initialForm, levelTone, mergeLive, pollArgs, queryArgs } from './log-viewer-model';

function entry(over: Partial<JournalEntry>): JournalEntry {
  return { boot: null, comm: null, ident: null, level: null, message: '', pid: null, priority: null, transport: null, ts: null, unit: null, ...over };
}

describe('levelTone', () => {
  it.each<[unknown, string | null]>([
    ['emerg', 'destructive'],
    ['alert', 'destructive'],
    ['crit', 'destructive'],
    ['err', 'destructive'],
    ['warning', 'warning'],
    ['notice', 'secondary'],
    ['info', 'outline'],
    ['debug', 'outline'],
    [null, null],
    ['', null],
    ['constructor', 'outline'],
  ])('%s → %s', (level, tone) => {
    expect(levelTone(level)).toBe(tone);
  });
});

describe('the arguments of the reads', () => {
  it('lays the caller’s values over the defaults and leaves out an unset boot', () => {
    expect(queryArgs(initialForm())).toEqual({ source: 'system', priority: '', unit: '', since: '-1d', until: '', grep: '', lines: 500 });
    expect(queryArgs(initialForm({ source: 'boot', boot: 'b1', since: '' }))).toMatchObject({ source: 'boot', boot: 'b1', since: '' });
  });

  it('a poll asks for 200 lines after the cursor whatever the applied since', () => {
    const applied = initialForm({ unit: 'ssh.service' });
    expect(pollArgs(applied, 's=abc')).toMatchObject({ since: '', cursor: 's=abc', lines: 200, unit: 'ssh.service', until: '' });
    expect(pollArgs(applied, null).cursor).toBe('');
  });
});

describe('mergeLive', () => {
  const seq = (from: number, n: number) => Array.from({ length: n }, (_, i) => from + i);

  it.each<[string, number[], number[], number[]]>([
    ['new entries go first', [3, 4], [1, 2], [1, 2, 3, 4]],
    ['nothing new keeps the list', [1, 2], [], [1, 2]],
    ['an empty start takes the poll', [], [7], [7]],
  ])('%s', (_name, live, incoming, want) => {
    expect(mergeLive(live, incoming)).toEqual(want);
  });

  it('with 1,990 kept, a poll of 50 keeps the 50 first and drops the oldest 40', () => {
    const live = seq(100, 1990);
    const incoming = seq(0, 50);
    const out = mergeLive(live, incoming);
    expect(out).toHaveLength(2000);
    expect(out.slice(0, 50)).toEqual(incoming);
    expect(out[1999]).toBe(100 + 1949);
  });
});

describe('exportText', () => {
  it('writes one line per entry in the order given, the unit else the ident', () => {
    const ts = 1_700_000_000;
    const text = exportText([
      entry({ ts, level: 'err', unit: 'ssh.service', ident: 'sshd', message: 'newest' }),
      entry({ ts, level: 'info', ident: 'kernel', message: 'middle' }),
      entry({ ts: null, message: 'oldest' }),
    ]);
    expect(text.split('\n')).toEqual([
      `${formatDateTime(ts)} err ssh.service: newest`,
      `${formatDateTime(ts)} info kernel: middle`,
      '—  : oldest',
    ]);
  });
});
