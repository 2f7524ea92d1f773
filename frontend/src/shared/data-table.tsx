import * as React from 'react';
import { ArrowDown, ArrowUp, Search } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';
import { Input } from '@/components/ui/input';
import { safeJson } from '@/components/ui/values';
import { countOf } from '@/lib/format';
import { keyLabel } from '@/lib/labels';
import { cn } from '@/lib/utils';
import { filterIndices, nextSort, pathReader, pipelineIndices, valueAt, type Column, type SortState } from './table-pipeline';

export type { Column, SortState } from './table-pipeline';

/** How a cell without its own drawing shows its value. */
export function cellContent(value: unknown): React.ReactNode {
  if (value === null || value === undefined || value === '') return <span className="text-muted-foreground">—</span>;
  if (value === true) return 'Yes';
  if (value === false) return 'No';
  if (Array.isArray(value)) return value.map((v) => (v !== null && typeof v === 'object' ? safeJson(v) : String(v))).join(', ');
  if (React.isValidElement(value)) return value;
  if (typeof value === 'object') return <code className="break-all text-xs">{safeJson(value)}</code>;
  return String(value);
}

function defaultRowKey(row: unknown, index: number): string {
  const id = valueAt(row, 'id');
  if (id !== undefined && id !== null) return String(id);
  const name = valueAt(row, 'name');
  if (name !== undefined && name !== null) return String(name);
  return String(index);
}

/**
 * The rows' keys, each unique: a key met again gets its position added, so
 * two rows of one name stay two rows while every other row keeps its key
 * (and its drawn row) across polls and sorts. With `at`, only the rows at
 * those positions, unique among themselves (still suffixed by their position).
 */
export function uniqueKeys<Row>(rows: readonly Row[], rowKey: (row: Row, index: number) => string, at?: readonly number[]): string[] {
  const seen = new Set<string>();
  const n = at ? at.length : rows.length;
  const out = new Array<string>(n);
  for (let j = 0; j < n; j++) {
    const i = at ? at[j] : j;
    let k = rowKey(rows[i], i);
    if (seen.has(k)) k = `${k}\u0000${i}`;
    seen.add(k);
    out[j] = k;
  }
  return out;
}

/**
 * The filter's last result: the same list, order and filter give it again,
 * and a filter that only grows (a keystroke more) searches just the rows the
 * shorter one kept, since a text holding the longer one holds the shorter.
 */
class FilterMemo<Row> {
  private last: { list: readonly Row[]; columns: readonly Column<Row>[]; sort: SortState | null; needle: string; shown: readonly number[] } | null = null;

  run(list: readonly Row[], columns: readonly Column<Row>[], filter: string, sort: SortState | null): readonly number[] {
    const needle = filter.toLowerCase();
    const prev = this.last;
    const same = prev !== null && prev.list === list && prev.columns === columns && prev.sort === sort;
    let shown: readonly number[];
    if (same && prev.needle === needle) shown = prev.shown;
    else if (same && prev.needle !== '' && needle.includes(prev.needle)) shown = filterIndices(list, columns, needle, prev.shown);
    else shown = pipelineIndices(list, columns, needle, sort);
    this.last = { list, columns, sort, needle, shown };
    return shown;
  }
}

const ROW_CLASS =
  'group border-t border-border/70 hover:bg-accent/60 [&_button:not([role=checkbox]):not([role=combobox])]:h-8 [&_button:not([role=checkbox]):not([role=combobox])]:px-3 [&_button:not([role=checkbox]):not([role=combobox])]:text-xs';
const CLICKABLE_ROW_CLASS = `${ROW_CLASS} cursor-pointer`;

const stop = (e: React.SyntheticEvent) => e.stopPropagation();

// A table is one Tab stop: its current row, then that row's own controls.
// The other rows and their controls are reached with the arrow keys.
const CONTROLS = 'button, a[href], input, select, textarea, [tabindex]';
const MOVES: Record<string, number> = { ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10, Home: -Infinity, End: Infinity };

function drawnRows(body: HTMLTableSectionElement): HTMLTableRowElement[] {
  return [...body.rows].filter((r) => r.hasAttribute('data-slot'));
}

/** Gives the current row (else the first) the table's Tab stop and takes it from every other row and its controls. */
function syncTabStops(body: HTMLTableSectionElement, current: string | null): HTMLTableRowElement | null {
  const trs = drawnRows(body);
  const active = trs.find((r) => r.getAttribute('data-slot') === current) ?? trs[0] ?? null;
  for (const tr of trs) {
    const on = tr === active;
    tr.tabIndex = on ? 0 : -1;
    for (const c of tr.querySelectorAll<HTMLElement>(CONTROLS)) {
      if (on) {
        if (c.hasAttribute('data-row-tab')) {
          c.removeAttribute('tabindex');
          c.removeAttribute('data-row-tab');
        }
      } else if (c.getAttribute('tabindex') !== '-1') {
        c.setAttribute('tabindex', '-1');
        c.setAttribute('data-row-tab', '');
      }
    }
  }
  return active;
}

// When Enter on a row replaces the rows (a folder opened) the focused row
// may go with them: the table drawn next takes the focus, if nothing else has.
let rowFocusWanted = 0;
const ROW_FOCUS_MS = 5000;

/** One column as drawn: its class and its cell drawing, made once per column set. */
interface Cell<Row> {
  key: string;
  className: string;
  draw: (row: Row) => React.ReactNode;
}

interface RowEvents<Row> {
  click?: (row: Row) => void;
  // The key of the row drawn in that slot.
  toggle: (slot: string, on: boolean) => void;
  // The row drawn in a slot now.
  rowAt: (slot: string) => Row | undefined;
}

interface RowProps<Row> {
  row: Row;
  slot: string;
  cells: readonly Cell<Row>[];
  actions?: (row: Row) => React.ReactNode;
  selectable: boolean;
  checked: boolean;
  clickable: boolean;
  pad: string;
  onToggle: (slot: string, on: boolean) => void;
}

// The check box of a row redraws only when its check changes, not when the
// row drawn beside it does (a sort puts other rows into the same places).
const RowCheck = React.memo(function RowCheck({ checked, pad, slot, onToggle }: { checked: boolean; pad: string; slot: string; onToggle: (slot: string, on: boolean) => void }) {
  return (
    <td className={`pl-5 pr-2 ${pad}`} onClick={stop} onKeyDown={stop}>
      <Checkbox aria-label="Select row" checked={checked} onCheckedChange={(on) => onToggle(slot, on)} />
    </td>
  );
});

// A row is its cells and nothing else: no state, effects or handlers of its
// own (the table body takes the clicks and keys of every row and finds the
// row by its slot), so a poll that puts new figures into drawn rows costs
// their cells and no more. A cell's text is written only when it changes.
function TableRowView<Row>({ row, slot, cells, actions, selectable, checked, clickable, pad, onToggle }: RowProps<Row>) {
  return (
    <tr data-slot={slot} tabIndex={-1} className={clickable ? CLICKABLE_ROW_CLASS : ROW_CLASS}>
      {selectable && <RowCheck checked={checked} pad={pad} slot={slot} onToggle={onToggle} />}
      {cells.map((c) => (
        <td key={c.key} className={c.className}>
          {c.draw(row)}
        </td>
      ))}
      {actions && (
        <td className={`sticky right-0 bg-card px-4 group-hover:bg-accent ${pad}`} onClick={stop} onKeyDown={stop}>
          <div className="flex justify-end gap-1">{actions(row)}</div>
        </td>
      )}
    </tr>
  );
}

/** The slot of the row an event of the table body came from, if it came from a row. */
function slotOf(e: React.SyntheticEvent<HTMLTableSectionElement>): string | null {
  const tr = e.target instanceof Element ? e.target.closest('tr[data-slot]') : null;
  return tr && e.currentTarget.contains(tr) ? tr.getAttribute('data-slot') : null;
}

function measureView(el: HTMLDivElement, setView: React.Dispatch<React.SetStateAction<View>>) {
  const body = el.querySelector('tbody');
  const rowsDrawn = body ? [...body.rows].filter((r) => !r.hasAttribute('data-spacer')) : [];
  const height = el.clientHeight;
  const top = el.scrollTop;
  // A hidden box keeps what it draws until it shows (its size notice then comes).
  if (height === 0 || rowsDrawn.length === 0) return;
  const a = rowsDrawn[0];
  const b = rowsDrawn[rowsDrawn.length - 1];
  const row = (b.offsetTop + b.offsetHeight - a.offsetTop) / rowsDrawn.length;
  const head = el.querySelector('thead')?.offsetHeight ?? 0;
  setView((v) =>
    Math.abs(v.row - row) < 0.5 && v.height === height && v.head === head && v.top === top ? v : { row, height, head, top },
  );
}

/**
 * How many rows fill the box at most before anything is measured: its
 * height limit (known from the window's height, no layout needed) over the
 * least height a row can have, one line and its padding.
 */
function rowsToFill(maxHeight: string): number {
  const m = /^(\d+(?:\.\d+)?)(vh|px)$/.exec(maxHeight.trim());
  if (!m) return FIRST_ROWS;
  const px = m[2] === 'vh' ? (window.innerHeight * Number(m[1])) / 100 : Number(m[1]);
  return Math.max(1, Math.ceil(px / ROW_FLOOR));
}

/** The height of the rows not drawn, so the scroll bar stays true to the whole page. */
function Spacer({ height, span }: { height: number; span: number }) {
  return (
    <tr aria-hidden data-spacer="" style={{ height }}>
      <td colSpan={span} className="p-0" />
    </tr>
  );
}

// A row redraws only when its own row object, its check or the table's
// columns or actions change; an unchanged row of a new reply is the same object.
const TableRow = React.memo(TableRowView) as typeof TableRowView;

const FilterBox = React.memo(function FilterBox({ value, onType }: { value: string; onType: (value: string) => void }) {
  return (
    <div className="relative w-full sm:w-[18rem]">
      <Search aria-hidden className="pointer-events-none absolute left-3.5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
      <Input aria-label="Filter rows" placeholder="Filter…" className="pl-10" value={value} onChange={(e) => onType(e.target.value)} />
    </div>
  );
});

interface TableHeadProps<Row> {
  columns: Column<Row>[];
  sort: SortState | null;
  onSort: (key: string) => void;
  selectable: boolean;
  allSelected: boolean;
  onSelectAll: () => void;
  actions: boolean;
}

function TableHeadView<Row>({ columns, sort, onSort, selectable, allSelected, onSelectAll, actions }: TableHeadProps<Row>) {
  return (
    <thead className="sticky top-0 z-10 bg-muted">
      <tr>
        {selectable && (
          <th className="w-10 py-3 pl-5 pr-2 text-left">
            <Checkbox aria-label="Select all" checked={allSelected} onCheckedChange={onSelectAll} />
          </th>
        )}
        {columns.map((c, ci) => {
          const sortable = c.sort !== false;
          const dir = sort?.key === c.key ? sort.dir : null;
          return (
            <th
              key={c.key}
              style={c.width ? { width: c.width } : undefined}
              data-help-text={c.help}
              aria-sort={dir === 'asc' ? 'ascending' : dir === 'desc' ? 'descending' : 'none'}
              className={cn(
                'px-4 py-3 text-[11px] font-semibold uppercase tracking-[0.07em] text-muted-foreground',
                c.align === 'right' ? 'text-right' : 'text-left',
                ci === 0 && !selectable && 'pl-5',
              )}
            >
              {sortable ? (
                <button
                  type="button"
                  // A column drawn without a header text still names what its button sorts by.
                  aria-label={c.label === '' || c.label === null || c.label === undefined ? `Sort by ${keyLabel(c.key)}` : undefined}
                  className="inline-flex items-center gap-1 uppercase hover:text-foreground"
                  onClick={() => onSort(c.key)}
                >
                  {c.label}
                  {dir === 'asc' && <ArrowUp aria-hidden className="size-3" />}
                  {dir === 'desc' && <ArrowDown aria-hidden className="size-3" />}
                </button>
              ) : (
                c.label
              )}
            </th>
          );
        })}
        {actions && (
          <th className="sticky right-0 bg-muted px-4 py-3">
            <span className="sr-only">Actions</span>
          </th>
        )}
      </tr>
    </thead>
  );
}

const TableHead = React.memo(TableHeadView) as typeof TableHeadView;

/** What a table says where its list could not be read (its rows are null): no "No items" for what nobody read. */
export const UNREAD_ROWS = 'Unknown: this list could not be read.';

export interface DataTableProps<Row> {
  columns: Column<Row>[];
  /** Null: the list could not be read (the reply says why), which is not an empty one. */
  rows?: Row[] | null;
  rowKey?: (row: Row, index: number) => string;
  actions?: (row: Row) => React.ReactNode;
  search?: boolean;
  initialSort?: SortState | null;
  pageSize?: number;
  selectable?: boolean;
  onSelect?: (rows: Row[]) => void;
  dense?: boolean;
  emptyText?: string;
  filters?: React.ReactNode;
  onRowClick?: (row: Row) => void;
  maxHeight?: string;
  /** Long tables: draw only the rows the scroll box shows (and a few around them). */
  windowed?: boolean;
  /**
   * Sorting done elsewhere (the rows come in this order): the headers show
   * `sortBy` and a click asks `onSortBy` for the next order.
   */
  sortBy?: SortState | null;
  onSortBy?: (sort: SortState | null) => void;
  /** Told which rows (positions first to last, last excluded) are drawn, whenever that changes. */
  onRange?: (first: number, last: number) => void;
  /** The keys of the rows selected when the table first draws. */
  initialSelected?: readonly string[];
}

// Windowing starts past this many rows drawn, so short tables stay whole.
const WINDOW_FROM = 60;
const OVERSCAN = 8;
// Before the first measure, a windowed table whose box height is not known from its limit draws this many.
const FIRST_ROWS = 40;
// The least a drawn row is tall (a dense one-line row at the smallest text size).
const ROW_FLOOR = 28;

interface View {
  top: number;
  height: number;
  head: number;
  row: number;
}

export function DataTable<Row>({
  columns,
  rows = [],
  rowKey = defaultRowKey,
  actions,
  search = true,
  initialSort = null,
  pageSize = 100,
  selectable = false,
  onSelect,
  dense = false,
  emptyText = 'No items',
  filters,
  onRowClick,
  maxHeight = '62vh',
  windowed = false,
  sortBy,
  onSortBy,
  onRange,
  initialSelected,
}: DataTableProps<Row>) {
  const list = React.useMemo(() => (Array.isArray(rows) ? rows : []), [rows]);
  const [filter, setFilter] = React.useState('');
  const [ownSort, setSort] = React.useState<SortState | null>(initialSort);
  const sortedElsewhere = onSortBy !== undefined;
  const sort = sortedElsewhere ? null : ownSort;
  const [visible, setVisible] = React.useState(pageSize);
  const [selected, setSelected] = React.useState<Set<string>>(() => new Set(initialSelected));

  // Rows are handled by their place in `list`: a keystroke filters the rows
  // in the order already made, and a filter that grows searches only the
  // rows it kept. Every row's key is made once per list where a selection
  // needs them; otherwise only the drawn rows' keys are made, so a poll of
  // thousands of rows makes a few dozen.
  const keys = React.useMemo(() => (selectable ? uniqueKeys(list, rowKey) : null), [selectable, list, rowKey]);
  const [narrowing] = React.useState(() => new FilterMemo<Row>());
  const shown = React.useMemo(() => narrowing.run(list, columns, filter, sort), [narrowing, list, columns, filter, sort]);
  const paged = shown.length > visible ? shown.slice(0, visible) : shown;
  const remaining = shown.length - paged.length;

  const box = React.useRef<HTMLDivElement>(null);
  const body = React.useRef<HTMLTableSectionElement>(null);
  const currentSlot = React.useRef<string | null>(null);
  const [view, setView] = React.useState<View>({ top: 0, height: 0, head: 0, row: 0 });
  const long = windowed && paged.length > WINDOW_FROM;
  let first = 0;
  let last = paged.length;
  if (long) {
    if (view.height > 0 && view.row > 0) {
      first = Math.max(0, Math.floor((view.top - view.head) / view.row) - OVERSCAN);
      last = Math.min(paged.length, Math.ceil((view.top - view.head + view.height) / view.row) + OVERSCAN);
      first = Math.min(first, last);
    } else last = Math.min(paged.length, rowsToFill(maxHeight));
  }
  const drawnAt = long ? paged.slice(first, last) : paged;
  React.useEffect(() => onRange?.(first, last), [onRange, first, last]);
  const drawn = drawnAt.map((i) => list[i]);
  const rowHeight = view.row > 0 ? view.row : 40;
  const drawnKeys = keys ? drawnAt.map((i) => keys[i]) : uniqueKeys(list, rowKey, drawnAt);
  // A drawn row is its place in the list shown: a sort or a poll that reorders
  // the rows writes the cells that change in rows that stay where they are,
  // instead of moving rows (a moved row is taken out of the page's layout and
  // put back whole); scrolling adds and drops rows at the ends only.
  const slots = drawnAt.map((_i, j) => String(first + j));

  // The first rows are as many as the box can show; the box's size and the
  // rows' height are read once they are laid out, where the browser tells
  // of the box's size (after the frame's own layout, so reading sizes there
  // forces none), then on scrolling: neither a first draw nor a poll's
  // redraw waits on a layout of the page.
  React.useEffect(() => {
    if (!long) return;
    const el = box.current;
    if (!el) return;
    let frame = 0;
    const measure = () => measureView(el, setView);
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure();
      });
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    const resize = new ResizeObserver(measure);
    resize.observe(el);
    return () => {
      el.removeEventListener('scroll', onScroll);
      resize.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [long]);

  const allSelected = keys !== null && shown.length > 0 && selected.size >= shown.length && shown.every((i) => selected.has(keys[i]));
  const pad = dense ? 'py-2' : 'py-3';
  const cells = React.useMemo(
    () =>
      columns.map<Cell<Row>>((c, ci) => {
        const read = pathReader(c.key);
        return {
          key: c.key,
          className: cn(
            'px-4 align-middle',
            pad,
            ci === 0 && !selectable && 'pl-5',
            c.align === 'right' && 'whitespace-nowrap text-right tabular-nums',
            c.className,
          ),
          draw: c.render ?? ((row: Row) => cellContent(read(row))),
        };
      }),
    [columns, pad, selectable],
  );

  const changeSelection = (next: Set<string>) => {
    setSelected(next);
    if (keys) onSelect?.(shown.filter((i) => next.has(keys[i])).map((i) => list[i]));
  };
  const events = React.useRef<RowEvents<Row>>({ toggle: () => {}, rowAt: () => undefined });
  const selectAll = React.useRef(() => {});
  const page = React.useRef(pageSize);
  const sortElsewhere = React.useRef<((key: string) => void) | null>(null);
  React.useLayoutEffect(() => {
    const at = (slot: string) => {
      const j = Number(slot) - first;
      return j >= 0 && j < drawn.length ? j : -1;
    };
    events.current = {
      click: onRowClick,
      rowAt: (slot) => {
        const i = at(slot);
        return i < 0 ? undefined : drawn[i];
      },
      toggle: (slot, on) => {
        const i = at(slot);
        if (i < 0) return;
        const next = new Set(selected);
        if (on) next.add(drawnKeys[i]);
        else next.delete(drawnKeys[i]);
        changeSelection(next);
      },
    };
    page.current = pageSize;
    sortElsewhere.current = onSortBy ? (key: string) => onSortBy(nextSort(sortBy ?? null, key)) : null;
    selectAll.current = () => changeSelection(allSelected || !keys ? new Set() : new Set(shown.map((i) => keys[i])));
  });
  // The filter box, the headers and "Select all" keep these for the table's
  // life, so a poll or a keystroke draws none of them again.
  // Rows drawn anew keep the table's one Tab stop, and take the focus Enter on a row lost.
  React.useLayoutEffect(() => {
    const el = body.current;
    if (!el) return;
    const active = syncTabStops(el, currentSlot.current);
    const lost = document.activeElement === null || document.activeElement === document.body || !document.activeElement.isConnected;
    if (active && lost && Date.now() - rowFocusWanted < ROW_FOCUS_MS) {
      rowFocusWanted = 0;
      currentSlot.current = active.getAttribute('data-slot');
      active.focus({ preventScroll: true });
    }
  });
  const [{ onType, onSort, onSelectAll, onToggle, onRowEvent, onRowKey, onRowFocus }] = React.useState(() => ({
    onType: (value: string) => {
      setFilter(value);
      setVisible(page.current);
    },
    onSort: (key: string) => {
      if (sortElsewhere.current) sortElsewhere.current(key);
      else setSort((s) => nextSort(s, key));
    },
    onSelectAll: () => selectAll.current(),
    onToggle: (slot: string, on: boolean) => events.current.toggle(slot, on),
    // A click on a row (the action column and check boxes keep theirs).
    onRowEvent: (e: React.MouseEvent<HTMLTableSectionElement>) => {
      const slot = slotOf(e);
      const row = slot === null ? undefined : events.current.rowAt(slot);
      if (row !== undefined) events.current.click?.(row);
    },
    onRowKey: (e: React.KeyboardEvent<HTMLTableSectionElement>) => {
      if (!(e.target instanceof HTMLTableRowElement)) return;
      const move = MOVES[e.key];
      if (move !== undefined) {
        e.preventDefault();
        const trs = drawnRows(e.currentTarget);
        const to = trs[Math.max(0, Math.min(trs.length - 1, trs.indexOf(e.target) + move))];
        to?.focus();
        to?.scrollIntoView?.({ block: 'nearest' });
        return;
      }
      // Enter on a focused row itself, not on a control in it.
      const slot = slotOf(e);
      const row = slot === null ? undefined : events.current.rowAt(slot);
      if (e.key === 'Enter' && row !== undefined && events.current.click) {
        rowFocusWanted = Date.now();
        events.current.click(row);
      }
    },
    onRowFocus: (e: React.FocusEvent<HTMLTableSectionElement>) => {
      const tr = e.target instanceof Element ? e.target.closest('tr[data-slot]') : null;
      if (!tr || !e.currentTarget.contains(tr)) return;
      currentSlot.current = tr.getAttribute('data-slot');
      syncTabStops(e.currentTarget, currentSlot.current);
    },
  }));

  const colCount = columns.length + (selectable ? 1 : 0) + (actions ? 1 : 0);

  return (
    <div className="surface animate-in overflow-hidden" data-total-rows={shown.length}>
      {(search || filters) && (
        <div className="flex flex-wrap items-center gap-2.5 border-b border-border/60 px-4 py-3.5 sm:px-5">
          {search && <FilterBox value={filter} onType={onType} />}
          {filters}
          <span className="ml-auto text-xs tabular-nums text-muted-foreground">
            {shown.length === list.length ? countOf(list.length, 'item') : `${shown.length} of ${list.length}`}
          </span>
        </div>
      )}
      <div ref={box} className="overflow-auto" style={{ maxHeight }}>
        <table className="w-full border-collapse text-[13px]">
          <TableHead columns={columns} sort={sortedElsewhere ? (sortBy ?? null) : sort} onSort={onSort} selectable={selectable} allSelected={allSelected} onSelectAll={onSelectAll} actions={!!actions} />
          {/* eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions -- the body only hands on the clicks and Enter of its rows, which are focusable */}
          <tbody ref={body} onClick={onRowClick ? onRowEvent : undefined} onKeyDown={onRowKey} onFocus={onRowFocus}>
            {paged.length === 0 ? (
              <tr>
                <td colSpan={colCount} className="py-10 text-center text-muted-foreground">
                  {rows === null ? UNREAD_ROWS : emptyText}
                </td>
              </tr>
            ) : (
              <>
                {first > 0 && <Spacer height={first * rowHeight} span={colCount} />}
                {drawn.map((row, i) => (
                <TableRow
                  key={slots[i]}
                  row={row}
                  slot={slots[i]}
                  cells={cells}
                  actions={actions}
                  selectable={selectable}
                  checked={selectable && selected.has(drawnKeys[i])}
                  clickable={!!onRowClick}
                  pad={pad}
                  onToggle={onToggle}
                />
                ))}
                {last < paged.length && <Spacer height={(paged.length - last) * rowHeight} span={colCount} />}
              </>
            )}
          </tbody>
        </table>
      </div>
      {remaining > 0 && (
        <div className="border-t border-border/60 p-3 text-center">
          <Button variant="outline" size="sm" onClick={() => setVisible((v) => v + 3 * pageSize)}>
            Show more ({remaining} remaining)
          </Button>
        </div>
      )}
    </div>
  );
}
