// The row pipeline of DataTable: filter, sort, then the visible slice. Pure,
// so the table, its tests and its benchmark share it.
import type * as React from 'react';
import { textOf } from '@/lib/text';

export interface Column<Row = Record<string, unknown>> {
  key: string;
  label: React.ReactNode;
  render?: (row: Row) => React.ReactNode;
  text?: (row: Row) => unknown;
  sortValue?: (row: Row) => unknown;
  sort?: boolean;
  align?: 'right';
  width?: string;
  className?: string;
}

export interface SortState {
  key: string;
  dir: 'asc' | 'desc';
}

/** The value at a dotted path; a missing step gives nothing. */
export function valueAt(row: unknown, path: string): unknown {
  let v: unknown = row;
  for (const step of path.split('.')) {
    if (v === null || typeof v !== 'object' || !Object.prototype.hasOwnProperty.call(v, step)) return undefined;
    v = (v as Record<string, unknown>)[step];
  }
  return v;
}

const missing = (v: unknown) => v === null || v === undefined || v === '';

/** One collator for the whole pipeline: locale order with digit runs compared as numbers. */
export const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** Rows that some column's search text contains the filter in (both lower case). */
export function filterRows<Row>(rows: readonly Row[], columns: readonly Column<Row>[], filter: string): Row[] {
  const needle = filter.toLowerCase();
  if (needle === '') return [...rows];
  return rows.filter((row) =>
    columns.some((c) => {
      let v: unknown;
      try {
        v = c.text ? c.text(row) : valueAt(row, c.key);
      } catch {
        return false;
      }
      return !missing(v) && textOf(v).toLowerCase().includes(needle);
    }),
  );
}

/**
 * Sorted by the column's key: numbers numerically, anything else as text in
 * the user's locale with digit runs as numbers; rows without a key last in
 * both directions.
 */
export function sortRows<Row>(rows: readonly Row[], column: Column<Row> | undefined, dir: 'asc' | 'desc'): Row[] {
  if (!column) return [...rows];
  const keyed = rows.map((row, i) => {
    let k: unknown;
    try {
      k = column.sortValue ? column.sortValue(row) : valueAt(row, column.key);
    } catch {
      k = undefined;
    }
    const num = typeof k === 'number' && !Number.isNaN(k);
    return { row, i, k, num, text: missing(k) || num ? '' : textOf(k) };
  });
  const sign = dir === 'desc' ? -1 : 1;
  keyed.sort((a, b) => {
    const am = missing(a.k) || (typeof a.k === 'number' && Number.isNaN(a.k));
    const bm = missing(b.k) || (typeof b.k === 'number' && Number.isNaN(b.k));
    if (am || bm) return am === bm ? a.i - b.i : am ? 1 : -1;
    let d: number;
    if (a.num && b.num) d = (a.k as number) - (b.k as number);
    else d = collator.compare(a.num ? String(a.k) : a.text, b.num ? String(b.k) : b.text);
    return d === 0 ? a.i - b.i : sign * d;
  });
  return keyed.map((k) => k.row);
}

export function pipeline<Row>(
  rows: readonly Row[],
  columns: readonly Column<Row>[],
  filter: string,
  sort: SortState | null,
): Row[] {
  const kept = filterRows(rows, columns, filter);
  if (!sort) return kept;
  return sortRows(
    kept,
    columns.find((c) => c.key === sort.key),
    sort.dir,
  );
}

/** The header click: another column sorts descending; the sorted one toggles. */
export function nextSort(current: SortState | null, key: string): SortState {
  if (!current || current.key !== key) return { key, dir: 'desc' };
  return { key, dir: current.dir === 'desc' ? 'asc' : 'desc' };
}
