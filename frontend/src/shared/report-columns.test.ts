// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { isRecordList, reportColumns } from './report-columns';

describe('report table columns', () => {
  it('keeps at most 8 plain-valued keys in order of first appearance and counts the rest', () => {
    const row = Object.fromEntries('abcdefghij'.split('').map((k, i) => [k, i]));
    expect(reportColumns([row])).toEqual({ columns: ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'], hidden: 2 });
  });

  it('drops a key that is nested in every row and counts it; keeps one plain somewhere in the list', () => {
    const rows = [
      { mount: '/', usage: { used: 1 }, opts: { ro: false } },
      { mount: '/home', usage: { used: 2 }, opts: null },
    ];
    expect(reportColumns(rows)).toEqual({ columns: ['mount', 'opts'], hidden: 1 });
  });

  it('takes keys from the first 50 rows only; a key first seen later is counted, not shown', () => {
    const rows: Record<string, unknown>[] = Array.from({ length: 60 }, (_v, i) => ({ n: i }));
    rows[55] = { n: 55, late: 'x' };
    expect(reportColumns(rows)).toEqual({ columns: ['n'], hidden: 1 });
  });

  it('a key whose value is absent in some row still counts as plain', () => {
    expect(reportColumns([{ a: { x: 1 } }, { b: 1 }]).columns).toEqual(['a', 'b']);
  });

  it.each([
    [[{ a: 1 }, { b: 2 }], true],
    [[{ a: 1 }, null], false],
    [[{ a: 1 }, [1]], false],
    [[1, 2], false],
    [[], false],
  ])('%j is a list of records: %s', (v, want) => {
    expect(isRecordList(v)).toBe(want);
  });
});
