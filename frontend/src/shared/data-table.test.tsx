import { describe, expect, it, vi } from 'vitest';
import * as React from 'react';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Button } from '@/components/ui/button';
import { cellContent, DataTable, UNREAD_ROWS, uniqueKeys } from './data-table';
import { collator, mostlyDistinct, nextSort, pipeline, sortRows, valueAt, type Column } from './table-pipeline';

type Row = Record<string, unknown>;
const col = (key: string, over: Partial<Column<Row>> = {}): Column<Row> => ({ key, label: key, ...over });

describe('row pipeline', () => {
  it.each<[string, unknown[], string, unknown[]]>([
    ['numbers numerically', [10, 9, 100], 'asc', [9, 10, 100]],
    ['digit runs in text as numbers', ['10', '9', '100'], 'asc', ['9', '10', '100']],
    ['file names with digit runs', ['file10', 'file2', 'File1'], 'asc', ['File1', 'file2', 'file10']],
    ['descending', ['b', 'a', 'c'], 'desc', ['c', 'b', 'a']],
    ['case and accents aside, equal keys in their order', ['f', 'É', 'a', 'e', 'A'], 'asc', ['a', 'A', 'É', 'e', 'f']],
    ['symbols before digits before letters', ['b', '2', '~', 'a', '_x'], 'asc', ['_x', '~', '2', 'a', 'b']],
    ['a name before its longer names', ['ab', 'a1', 'a', 'a b'], 'asc', ['a', 'a b', 'a1', 'ab']],
    ['leading zeros aside, numbers past 2^53', ['v10', 'v009', '12345678901234567891', '12345678901234567890'], 'asc', ['12345678901234567890', '12345678901234567891', 'v009', 'v10']],
    ['numbers beside texts as their digits', ['b', 20, 'a3', 3], 'asc', [3, 20, 'a3', 'b']],
    ['missing keys last, ascending', [3, null, 1, undefined, ''], 'asc', [1, 3, null, undefined, '']],
    ['missing keys last, descending', [3, null, 1, undefined, ''], 'desc', [3, 1, null, undefined, '']],
  ])('sorts %s', (_l, values, dir, expected) => {
    const rows = values.map((v) => ({ v }));
    expect(sortRows(rows, col('v'), dir as 'asc' | 'desc').map((r) => r.v)).toEqual(expected);
  });

  it('sorts mixed keys in both directions, again, after a direction change and under a filter, as one comparison sort does', () => {
    // The order a plain stable sort with the table's comparison gives.
    const reference = (values: unknown[], dir: 'asc' | 'desc') => {
      const miss = (v: unknown) => v === null || v === undefined || v === '' || Number.isNaN(v);
      const keyed = values.map((v, i) => ({ v, i }));
      keyed.sort((a, b) => {
        if (miss(a.v) || miss(b.v)) return miss(a.v) === miss(b.v) ? a.i - b.i : miss(a.v) ? 1 : -1;
        const d = typeof a.v === 'number' && typeof b.v === 'number' ? a.v - b.v : collator.compare(String(a.v), String(b.v));
        return d === 0 ? a.i - b.i : (dir === 'desc' ? -1 : 1) * d;
      });
      return keyed.map((k) => k.i);
    };
    let seed = 3;
    const next = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const pick = [
      () => next(50) - 10,
      () => next(7) / 4,
      () => -0,
      () => Number.NaN,
      () => ['file', 'File', 'file-', 'b', 'B', 'é', 'e'][next(7)] + String(next(30)),
      () => [null, undefined, ''][next(3)],
    ];
    const cases: [string, unknown[]][] = [
      ['numbers', Array.from({ length: 300 }, () => pick[next(4)]())],
      ['text', Array.from({ length: 300 }, () => pick[4]())],
      ['numbers, text and missing keys', Array.from({ length: 300 }, () => pick[next(pick.length)]())],
      // Few distinct keys, each of them many times (a section, a state).
      ['few texts', Array.from({ length: 300 }, () => ['file', 'File', 'b', 'B', 'é', 'e', ''][next(7)])],
      ['few texts and numbers', Array.from({ length: 300 }, () => [2, 10, 'a', 'A', '10', null][next(6)])],
    ];
    for (const [label, values] of cases) {
      const rows = values.map((v, i) => ({ v, i }));
      const column = col('v');
      const holds1 = (i: number) => !/^(|null|undefined|NaN)$/.test(String(values[i])) && String(values[i]).includes('1');
      for (const dir of ['asc', 'desc', 'asc', 'desc'] as const) {
        // Filtered before the list's order is known (a fresh list), and after.
        const fresh = [...rows];
        expect(pipeline(fresh, [column], '1', { key: 'v', dir }).map((r) => r.i), `${label} ${dir} filtered`).toEqual(reference(values, dir).filter(holds1));
        expect(sortRows(rows, column, dir).map((r) => r.i), `${label} ${dir}`).toEqual(reference(values, dir));
        expect(pipeline(rows, [column], '1', { key: 'v', dir }).map((r) => r.i), `${label} ${dir} filtered`).toEqual(reference(values, dir).filter(holds1));
      }
    }
  });

  it('filters on any column, nested keys, text functions and JSON of objects, never on missing values', () => {
    const rows: Row[] = [
      { name: 'cups', unit: { state: 'Active' }, tags: { a: 'printer' } },
      { name: 'ssh', unit: { state: 'inactive' }, tags: null },
      { name: null, unit: {}, tags: { a: 'null' } },
    ];
    const columns = [col('name'), col('unit.state'), col('tags'), col('x', { text: (r) => (r.name === 'ssh' ? 'remote login' : undefined) })];
    expect(pipeline(rows, columns, 'ACTIVE', null).map((r) => r.name)).toEqual(['cups', 'ssh']);
    expect(pipeline(rows, columns, 'printer', null).map((r) => r.name)).toEqual(['cups']);
    expect(pipeline(rows, columns, 'remote', null).map((r) => r.name)).toEqual(['ssh']);
    expect(pipeline(rows, columns, 'null', null)).toHaveLength(1);
    expect(valueAt({ a: { b: 1 } }, 'a.c.d')).toBeUndefined();
  });

  it('a column drawn from other fields sorts by its text; its own sort key or a value at its key comes first', () => {
    const rows: Row[] = [
      { addr: '10.0.0.9', port: 80, size: 2 },
      { addr: '10.0.0.10', port: 22, size: 10 },
      { addr: '10.0.0.9', port: 443, size: 1 },
    ];
    const endpoint = col('local', { text: (r) => `${String(r.addr)}:${String(r.port)}` });
    expect(sortRows(rows, endpoint, 'asc').map((r) => r.port)).toEqual([80, 443, 22]);
    // The value at the key wins over the text (a size drawn as "2 B" sorts as a number).
    expect(sortRows(rows, col('size', { text: (r) => `${String(r.size)} B` }), 'asc').map((r) => r.size)).toEqual([1, 2, 10]);
    expect(sortRows(rows, col('local', { text: () => 'same', sortValue: (r) => r.size }), 'desc').map((r) => r.size)).toEqual([10, 2, 1]);
  });

  it('a filter never matches across two columns, and a changed row is searched by its new text', () => {
    const columns = [col('a'), col('b')];
    const rows: Row[] = [{ a: 'ab', b: 'cd' }];
    expect(pipeline(rows, columns, 'bc', null)).toEqual([]);
    expect(pipeline(rows, columns, 'cd', null)).toEqual(rows);
    const changed = [{ a: 'ab', b: 'xy' }];
    expect(pipeline(changed, columns, 'cd', null)).toEqual([]);
    expect(pipeline(changed, columns, 'xy', null)).toEqual(changed);
  });

  it.each<[string, ReturnType<typeof nextSort> | null, string, ReturnType<typeof nextSort>]>([
    ['a new column', null, 'size', { key: 'size', dir: 'desc' }],
    ['another column', { key: 'name', dir: 'asc' }, 'size', { key: 'size', dir: 'desc' }],
    ['the sorted column', { key: 'size', dir: 'desc' }, 'size', { key: 'size', dir: 'asc' }],
    ['it once more', { key: 'size', dir: 'asc' }, 'size', { key: 'size', dir: 'desc' }],
  ])('a header click on %s', (_l, current, key, next) => {
    expect(nextSort(current, key)).toEqual(next);
  });

  it.each<[unknown, string]>([
    [null, '—'],
    ['', '—'],
    [true, 'Yes'],
    [false, 'No'],
    [['a', 'b'], 'a, b'],
    [{ a: 1 }, '{"a":1}'],
    [42, '42'],
  ])('draws the cell %j as %s', (value, text) => {
    render(<div data-testid="cell">{cellContent(value)}</div>);
    expect(screen.getByTestId('cell')).toHaveTextContent(text);
  });
});

describe('how a text column is ranked', () => {
  const TEXT = 2;
  it.each<[string, (string | undefined)[], boolean]>([
    ['all distinct', Array.from({ length: 500 }, (_, i) => `n${i}`), true],
    ['a few values repeated', Array.from({ length: 500 }, (_, i) => ['a', 'b', 'c'][i % 3]), false],
    ['three in four of them one value', Array.from({ length: 500 }, (_, i) => (i % 4 ? 'x' : `n${i}`)), false],
    ['no text at all', Array.from({ length: 10 }, () => undefined), false],
  ])('%s', (_label, texts, distinct) => {
    const kinds = new Uint8Array(texts.map((t) => (t === undefined ? 0 : TEXT)));
    expect(mostlyDistinct(texts, kinds)).toBe(distinct);
  });
});

describe('row keys and drawn rows', () => {
  const named = ['a', 'b', 'a', 'c', 'a'].map((n) => ({ n }));
  it.each<[string, number[] | undefined, string[]]>([
    ['all rows, keeping the first of two equal keys as it is', undefined, ['a', 'b', 'a\u00002', 'c', 'a\u00004']],
    ['some rows, repeat-free among them, suffixed by their place in the list', [4, 3, 2], ['a', 'c', 'a\u00002']],
    ['some rows without a repeat among them', [1, 2], ['b', 'a']],
  ])('keys %s', (_label, at, expected) => {
    expect(uniqueKeys(named, (r) => r.n, at)).toEqual(expected);
  });

});

describe('DataTable', () => {
  const rows = Array.from({ length: 250 }, (_, i) => ({ id: `r${i}`, name: `item ${i}`, size: i % 7 === 0 ? null : i }));

  it('draws a page of rows and shows more on request; the counter follows the filter', async () => {
    render(<DataTable rows={rows} columns={[col('name'), col('size', { align: 'right' })]} />);
    expect(screen.getAllByRole('row')).toHaveLength(101);
    expect(screen.getByText('250 items')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Show more (150 remaining)' }));
    expect(screen.getAllByRole('row')).toHaveLength(251);
    await userEvent.type(screen.getByRole('textbox', { name: 'Filter rows' }), 'item 1');
    expect(screen.getByText('111 of 250')).toBeInTheDocument();
    // Typing resets the count drawn to one page.
    expect(screen.getAllByRole('row')).toHaveLength(101);
  });

  it('sorts by header, descending first, missing values staying last', async () => {
    render(<DataTable rows={rows.slice(0, 10)} search={false} columns={[col('name'), col('size')]} />);
    const header = screen.getByRole('columnheader', { name: 'size' });
    expect(header).toHaveAttribute('aria-sort', 'none');
    await userEvent.click(within(header).getByRole('button'));
    expect(header).toHaveAttribute('aria-sort', 'descending');
    const sizes = () => screen.getAllByRole('row').slice(1).map((r) => (r as HTMLTableRowElement).cells[1].textContent);
    expect(sizes()).toEqual(['9', '8', '6', '5', '4', '3', '2', '1', '—', '—']);
    await userEvent.click(within(header).getByRole('button'));
    expect(header).toHaveAttribute('aria-sort', 'ascending');
    expect(sizes()).toEqual(['1', '2', '3', '4', '5', '6', '8', '9', '—', '—']);
  });

  it('a sortable column without a header text names its sort button, and its column description reaches the header', () => {
    render(<DataTable rows={rows.slice(0, 2)} search={false} columns={[col('name', { help: 'The row’s name.' }), col('last_seen', { label: '' })]} />);
    expect(screen.getByRole('button', { name: 'Sort by Last seen' })).toBeInTheDocument();
    expect(screen.getByRole('columnheader', { name: 'name' })).toHaveAttribute('data-help-text', 'The row’s name.');
  });

  it('"Select all" on a filtered table selects only the filtered rows', async () => {
    const onSelect = vi.fn();
    render(<DataTable rows={rows.slice(0, 30)} selectable onSelect={onSelect} columns={[col('name')]} />);
    await userEvent.type(screen.getByRole('textbox', { name: 'Filter rows' }), 'item 2');
    await userEvent.click(screen.getByRole('checkbox', { name: 'Select all' }));
    expect(onSelect.mock.lastCall![0].map((r: Row) => r.id)).toEqual(['r2', 'r20', 'r21', 'r22', 'r23', 'r24', 'r25', 'r26', 'r27', 'r28', 'r29']);
    expect(screen.getByRole('checkbox', { name: 'Select all' })).toHaveAttribute('data-state', 'checked');
    await userEvent.click(screen.getByRole('checkbox', { name: 'Select all' }));
    expect(onSelect.mock.lastCall![0]).toEqual([]);
  });

  it('Enter on a focused row calls onRowClick; clicks in the action column and on check boxes do not', async () => {
    const onRowClick = vi.fn();
    const act = vi.fn();
    render(
      <DataTable
        rows={rows.slice(1, 3)}
        selectable
        onRowClick={onRowClick}
        actions={(r) => <Button onClick={() => act(r.id)}>Stop</Button>}
        columns={[col('name')]}
      />,
    );
    const row = screen.getAllByRole('row')[1];
    fireEvent.keyDown(row, { key: 'Enter' });
    expect(onRowClick).toHaveBeenCalledWith(rows[1]);
    await userEvent.click(within(row).getByRole('button', { name: 'Stop' }));
    await userEvent.click(within(row).getByRole('checkbox', { name: 'Select row' }));
    expect(act).toHaveBeenCalledWith('r1');
    expect(onRowClick).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Actions')).toHaveClass('sr-only');
  });

  it('is one Tab stop: arrows move the focused row, Tab reaches only that row\'s controls, then leaves', async () => {
    render(
      <>
        <DataTable rows={rows.slice(0, 4)} actions={(r) => <Button>Stop {String(r.id)}</Button>} columns={[col('name')]} />
        <button type="button">After</button>
      </>,
    );
    const body = screen.getAllByRole('row').slice(1);
    await userEvent.click(screen.getByRole('textbox', { name: 'Filter rows' }));
    await userEvent.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'name' }));
    await userEvent.tab();
    expect(document.activeElement).toBe(body[0]);
    for (const [key, at] of [['{ArrowDown}', 1], ['{ArrowDown}', 2], ['{End}', 3], ['{ArrowDown}', 3], ['{ArrowUp}', 2], ['{Home}', 0], ['{ArrowUp}', 0], ['{ArrowDown}', 1]] as const) {
      await userEvent.keyboard(key);
      expect(document.activeElement, key).toBe(body[at]);
    }
    await userEvent.tab();
    expect(document.activeElement).toBe(within(body[1]).getByRole('button', { name: 'Stop r1' }));
    await userEvent.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'After' }));
    // Back into the table: the row last focused, not the first.
    await userEvent.tab({ shift: true });
    await userEvent.tab({ shift: true });
    expect(document.activeElement).toBe(body[1]);
  });

  it('Enter on a row whose click replaces the rows, or the whole table for a while, leaves the focus on a row of the table', async () => {
    function Folder() {
      const [list, setList] = React.useState<Row[] | null>(rows.slice(0, 3));
      const open = () => {
        setList(null);
        setTimeout(() => setList(rows.slice(10, 12)), 0);
      };
      return list ? <DataTable rows={list} columns={[col('name')]} onRowClick={open} /> : <p>Loading…</p>;
    }
    render(<Folder />);
    const first = screen.getAllByRole('row')[2];
    first.focus();
    await userEvent.keyboard('{Enter}');
    await screen.findByText('item 10');
    await waitFor(() => expect(document.activeElement?.closest('tbody')).not.toBeNull());
    expect(document.activeElement?.tagName).toBe('TR');
  });

  it('a new list of the same row objects draws no row again; a changed row draws only itself', () => {
    const drawnRows: unknown[] = [];
    const columns = [col('name', { render: (r) => (drawnRows.push(r.id), String(r.name)) })];
    const list = rows.slice(0, 5);
    const { rerender } = render(<DataTable rows={list} columns={columns} />);
    expect(drawnRows).toHaveLength(5);
    drawnRows.length = 0;
    rerender(<DataTable rows={[...list]} columns={columns} />);
    expect(drawnRows).toEqual([]);
    rerender(<DataTable rows={[list[0], { ...list[1], name: 'renamed' }, ...list.slice(2)]} columns={columns} />);
    expect(drawnRows).toEqual(['r1']);
    expect(screen.getByText('renamed')).toBeInTheDocument();
  });

  it('a sort or a reordering poll moves no drawn row: the rows stay in their places and show the new order', async () => {
    const list = rows.slice(1, 8);
    const columns = [col('name'), col('size')];
    const { rerender } = render(<DataTable rows={list} search={false} columns={columns} />);
    const body = () => screen.getAllByRole('row').slice(1) as HTMLTableRowElement[];
    const before = body();
    const moved = vi.fn();
    const watch = new MutationObserver((records) => records.forEach((r) => r.addedNodes.length + r.removedNodes.length && moved()));
    watch.observe(before[0].parentElement!, { childList: true });
    await userEvent.click(within(screen.getByRole('columnheader', { name: 'size' })).getByRole('button'));
    rerender(<DataTable rows={[...list].reverse()} search={false} columns={columns} />);
    await userEvent.click(within(screen.getByRole('columnheader', { name: 'size' })).getByRole('button'));
    await Promise.resolve();
    watch.disconnect();
    expect(moved).not.toHaveBeenCalled();
    expect(body()).toEqual(before);
    expect(body().map((r) => r.cells[1].textContent)).toEqual(['1', '2', '3', '4', '5', '6', '—']);
  });

  it('a growing filter, a shorter one, a new list and a sort change in between all show what the filter matches', async () => {
    const list = rows.slice(0, 40);
    const columns = [col('name'), col('size')];
    const { rerender } = render(<DataTable rows={list} columns={columns} />);
    const box = screen.getByRole('textbox', { name: 'Filter rows' });
    const names = () => screen.getAllByRole('row').slice(1).map((r) => (r as HTMLTableRowElement).cells[0].textContent);
    await userEvent.type(box, 'item 1');
    expect(screen.getByText('11 of 40')).toBeInTheDocument();
    await userEvent.type(box, '2');
    expect(names()).toEqual(['item 12']);
    // Shorter again: rows the longer filter left out come back.
    await userEvent.type(box, '{Backspace}');
    expect(screen.getByText('11 of 40')).toBeInTheDocument();
    // A new list while the filter stays: its new rows are searched too.
    rerender(<DataTable rows={[...list, { id: 'x', name: 'item 123', size: 1 }]} columns={columns} />);
    await userEvent.type(box, '2');
    expect(names()).toEqual(['item 12', 'item 123']);
    await userEvent.click(within(screen.getByRole('columnheader', { name: 'size' })).getByRole('button'));
    expect(names()).toEqual(['item 12', 'item 123']);
    await userEvent.type(box, '3');
    expect(names()).toEqual(['item 123']);
  });

  it('a checked row stays checked through a sort, even where rows are keyed by their place', async () => {
    const onSelect = vi.fn();
    const list = [
      { name: 'a', size: 1 },
      { name: 'b', size: 3 },
      { name: 'c', size: 2 },
    ];
    render(<DataTable rows={list} rowKey={(_r, i) => String(i)} selectable onSelect={onSelect} search={false} columns={[col('name'), col('size')]} />);
    const checkedNames = () =>
      screen
        .getAllByRole('row')
        .slice(1)
        .filter((r) => within(r).getByRole('checkbox').getAttribute('data-state') === 'checked')
        .map((r) => (r as HTMLTableRowElement).cells[1].textContent);
    await userEvent.click(within(screen.getAllByRole('row')[1]).getByRole('checkbox', { name: 'Select row' }));
    expect(checkedNames()).toEqual(['a']);
    await userEvent.click(within(screen.getByRole('columnheader', { name: 'size' })).getByRole('button'));
    expect(checkedNames()).toEqual(['a']);
    await userEvent.click(within(screen.getAllByRole('row')[1]).getByRole('checkbox', { name: 'Select row' }));
    expect(onSelect.mock.lastCall![0].map((r: Row) => r.name)).toEqual(['b', 'a']);
  });

  it('rows of one key stay two rows, and a redrawn row hands its new figures to the row click', () => {
    const onRowClick = vi.fn();
    const list = [
      { id: 'a', name: 'one', size: 1 },
      { id: 'a', name: 'two', size: 2 },
    ];
    const { rerender } = render(<DataTable rows={list} onRowClick={onRowClick} windowed columns={[col('name'), col('size')]} />);
    expect(screen.getAllByRole('row').slice(1).map((r) => (r as HTMLTableRowElement).cells[0].textContent)).toEqual(['one', 'two']);
    const changed = { ...list[0], size: 5 };
    rerender(<DataTable rows={[changed, list[1]]} onRowClick={onRowClick} windowed columns={[col('name'), col('size')]} />);
    fireEvent.keyDown(screen.getAllByRole('row')[1], { key: 'Enter' });
    fireEvent.click(screen.getAllByRole('row')[2]);
    expect(onRowClick.mock.calls.map(([r]) => r)).toEqual([changed, list[1]]);
  });

  it('shows its empty text', () => {
    render(<DataTable rows={[]} columns={[col('name')]} emptyText="No services" />);
    expect(screen.getByText('No services')).toBeInTheDocument();
    expect(screen.getByText('0 items')).toBeInTheDocument();
  });

  it.each([
    ['an empty list', [], 'No services'],
    ['no list given', undefined, 'No services'],
    // A list that could not be read is not an empty one.
    ['a list that could not be read', null, 'Unknown: this list could not be read.'],
  ])('shows what %s means', (_what, rows, text) => {
    render(<DataTable rows={rows} columns={[col('name')]} emptyText="No services" />);
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.queryByText(text === 'No services' ? UNREAD_ROWS : 'No services')).not.toBeInTheDocument();
  });

  it('counts one row as one item', () => {
    render(<DataTable rows={[{ name: 'a' }]} columns={[col('name')]} />);
    expect(screen.getByText('1 item')).toBeInTheDocument();
  });
});
