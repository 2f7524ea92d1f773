import * as React from 'react';
import { ArrowDown, ArrowUp, Search } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';
import { Input } from '@/components/ui/input';
import { safeJson } from '@/components/ui/values';
import { cn } from '@/lib/utils';
import { nextSort, pipeline, valueAt, type Column, type SortState } from './table-pipeline';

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

export interface DataTableProps<Row> {
  columns: Column<Row>[];
  rows?: Row[];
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
}: DataTableProps<Row>) {
  const list = React.useMemo(() => (Array.isArray(rows) ? rows : []), [rows]);
  const [filter, setFilter] = React.useState('');
  const [sort, setSort] = React.useState<SortState | null>(initialSort);
  const [visible, setVisible] = React.useState(pageSize);
  const [selected, setSelected] = React.useState<Set<string>>(() => new Set());

  const shown = React.useMemo(() => pipeline(list, columns, filter, sort), [list, columns, filter, sort]);
  const keys = shown.map((r, i) => rowKey(r, i));
  const drawn = shown.slice(0, visible);
  const remaining = shown.length - drawn.length;
  const allSelected = shown.length > 0 && keys.every((k) => selected.has(k));

  const changeSelection = (next: Set<string>) => {
    setSelected(next);
    onSelect?.(shown.filter((_r, i) => next.has(keys[i])));
  };

  const colCount = columns.length + (selectable ? 1 : 0) + (actions ? 1 : 0);
  const pad = dense ? 'py-2' : 'py-3';

  return (
    <div className="surface animate-in overflow-hidden" data-total-rows={shown.length}>
      {(search || filters) && (
        <div className="flex flex-wrap items-center gap-2.5 border-b border-border/60 px-4 py-3.5 sm:px-5">
          {search && (
            <div className="relative w-full sm:w-[18rem]">
              <Search aria-hidden className="pointer-events-none absolute left-3.5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
              <Input
                aria-label="Filter rows"
                placeholder="Filter…"
                className="pl-10"
                value={filter}
                onChange={(e) => {
                  setFilter(e.target.value);
                  setVisible(pageSize);
                }}
              />
            </div>
          )}
          {filters}
          <span className="ml-auto text-xs tabular-nums text-muted-foreground">
            {shown.length === list.length ? `${list.length} items` : `${shown.length} of ${list.length}`}
          </span>
        </div>
      )}
      <div className="overflow-auto" style={{ maxHeight }}>
        <table className="w-full border-collapse text-[13px]">
          <thead className="sticky top-0 z-10 bg-muted">
            <tr>
              {selectable && (
                <th className="w-10 py-3 pl-5 pr-2 text-left">
                  <Checkbox
                    aria-label="Select all"
                    checked={allSelected}
                    onCheckedChange={() => changeSelection(allSelected ? new Set() : new Set(keys))}
                  />
                </th>
              )}
              {columns.map((c, ci) => {
                const sortable = c.sort !== false;
                const dir = sort?.key === c.key ? sort.dir : null;
                return (
                  <th
                    key={c.key}
                    style={c.width ? { width: c.width } : undefined}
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
                        className="inline-flex items-center gap-1 uppercase hover:text-foreground"
                        onClick={() => setSort((s) => nextSort(s, c.key))}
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
          <tbody>
            {drawn.length === 0 ? (
              <tr>
                <td colSpan={colCount} className="py-10 text-center text-muted-foreground">
                  {emptyText}
                </td>
              </tr>
            ) : (
              drawn.map((row, i) => {
                const key = keys[i];
                const clickable = !!onRowClick;
                return (
                  <tr
                    key={`${key}-${i}`}
                    tabIndex={clickable ? 0 : undefined}
                    onClick={clickable ? () => onRowClick(row) : undefined}
                    onKeyDown={clickable ? (e) => e.key === 'Enter' && e.target === e.currentTarget && onRowClick(row) : undefined}
                    className={cn(
                      'group border-t border-border/70 hover:bg-accent/60 [&_button:not([role=checkbox]):not([role=combobox])]:h-8 [&_button:not([role=checkbox]):not([role=combobox])]:px-3 [&_button:not([role=checkbox]):not([role=combobox])]:text-xs',
                      clickable && 'cursor-pointer',
                    )}
                  >
                    {selectable && (
                      <td className={cn('pl-5 pr-2', pad)} onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
                        <Checkbox
                          aria-label="Select row"
                          checked={selected.has(key)}
                          onCheckedChange={(on) => {
                            const next = new Set(selected);
                            if (on) next.add(key);
                            else next.delete(key);
                            changeSelection(next);
                          }}
                        />
                      </td>
                    )}
                    {columns.map((c, ci) => (
                      <td
                        key={c.key}
                        className={cn(
                          'px-4 align-middle',
                          pad,
                          ci === 0 && !selectable && 'pl-5',
                          c.align === 'right' && 'whitespace-nowrap text-right tabular-nums',
                          c.className,
                        )}
                      >
                        {c.render ? c.render(row) : cellContent(valueAt(row, c.key))}
                      </td>
                    ))}
                    {actions && (
                      <td
                        className={cn('sticky right-0 bg-card px-4 group-hover:bg-accent', pad)}
                        onClick={(e) => e.stopPropagation()}
                        onKeyDown={(e) => e.stopPropagation()}
                      >
                        <div className="flex justify-end gap-1">{actions(row)}</div>
                      </td>
                    )}
                  </tr>
                );
              })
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
