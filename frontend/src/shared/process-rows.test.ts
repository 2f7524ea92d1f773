// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ProcessRow } from '@/lib/queries';
import { filterProcesses, type OwnerFilter } from './process-rows';

const row = (pid: number, user: string, extra: Partial<ProcessRow> = {}) =>
  ({ pid, user, name: `p${pid}`, cpu: 0, zombie: false, kernel_thread: false, ...extra }) as ProcessRow;

const ROWS = [
  row(1, 'root'),
  row(2, 'root', { kernel_thread: true }),
  row(10, 'ana'),
  row(11, 'ana', { zombie: true }),
  row(12, 'bob', { zombie: true }),
];

const pids = (rows: ProcessRow[]) => rows.map((r) => r.pid);

describe('filterProcesses', () => {
  it.each<[string, OwnerFilter, boolean, string | null, number[]]>([
    ['mine: the user’s own, no kernel threads', 'mine', false, 'ana', [10, 11]],
    ['others: everyone else', 'others', false, 'ana', [1, 12]],
    ['all users', 'all', false, 'ana', [1, 10, 11, 12]],
    ['kernel threads join any filter', 'others', true, 'ana', [1, 2, 12]],
    ['all users with kernel threads', 'all', true, 'ana', [1, 2, 10, 11, 12]],
    ['zombies of any owner', 'zombie', false, 'ana', [11, 12]],
    // Until the user is known, "mine" lists everyone rather than nothing.
    ['mine before the user is known', 'mine', false, null, [1, 10, 11, 12]],
    ['mine with an empty user name', 'mine', false, '', [1, 10, 11, 12]],
    ['others before the user is known', 'others', false, null, [1, 10, 11, 12]],
  ])('%s', (_label, owner, kernel, user, want) => {
    expect(pids(filterProcesses(ROWS, owner, kernel, user))).toEqual(want);
  });

  it('lists nothing under "zombie" when there are none', () => {
    expect(filterProcesses([row(1, 'root'), row(2, 'ana')], 'zombie', true, 'ana')).toEqual([]);
  });
});
