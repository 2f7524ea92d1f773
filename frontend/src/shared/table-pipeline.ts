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

const own = Object.prototype.hasOwnProperty;

function step(v: unknown, key: string): unknown {
  return v !== null && typeof v === 'object' && own.call(v, key) ? (v as Record<string, unknown>)[key] : undefined;
}

/** A reader of a dotted path, the path split once; a missing step gives nothing. */
export function pathReader(path: string): (row: unknown) => unknown {
  const steps = path.split('.');
  if (steps.length === 1) return (row) => step(row, path);
  return (row) => {
    let v: unknown = row;
    for (const k of steps) {
      v = step(v, k);
      if (v === undefined) return undefined;
    }
    return v;
  };
}

/** The value at a dotted path; a missing step gives nothing. */
export function valueAt(row: unknown, path: string): unknown {
  return pathReader(path)(row);
}

/** A column's reader: its own function (which may throw on odd rows: nothing then) or its path. */
function reader<Row>(fn: ((row: Row) => unknown) | undefined, key: string): (row: Row) => unknown {
  if (!fn) return pathReader(key);
  return (row) => {
    try {
      return fn(row);
    } catch {
      return undefined;
    }
  };
}

const missing = (v: unknown) => v === null || v === undefined || v === '';

/** One collator for the whole pipeline: locale order with digit runs compared as numbers. */
export const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** Rows that some column's search text contains the filter in (both lower case). */
export function filterRows<Row>(rows: readonly Row[], columns: readonly Column<Row>[], filter: string): Row[] {
  const needle = filter.toLowerCase();
  if (needle === '') return [...rows];
  const readers = columns.map((c) => reader(c.text, c.key));
  const out: Row[] = [];
  for (const row of rows) {
    for (const read of readers) {
      const v = read(row);
      if (missing(v)) continue;
      if ((typeof v === 'string' ? v : textOf(v)).toLowerCase().includes(needle)) {
        out.push(row);
        break;
      }
    }
  }
  return out;
}

/**
 * Sorted by the column's key: numbers numerically, anything else as text in
 * the user's locale with digit runs as numbers; rows without a key last in
 * both directions.
 */
export function sortRows<Row>(rows: readonly Row[], column: Column<Row> | undefined, dir: 'asc' | 'desc'): Row[] {
  if (!column) return [...rows];
  const read = reader(column.sortValue, column.key);
  const keyed = rows.map((row, i) => {
    const k = read(row);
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
